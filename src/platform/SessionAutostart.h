#pragma once

#include <QString>

#include <memory>

namespace corvane::platform {

// Whether the desktop program starts, hidden in the tray, when the person's
// session begins. The entry is a tiny local file: reading and writing it are
// quick, but the screen still does both off its thread (SessionStartSetting).
class SessionAutostart {
public:
    virtual ~SessionAutostart() = default;

    // The entry's state; `error` (the system's reason) when it could not be
    // read or written, `on` then tells the state as far as it is known.
    struct State {
        bool on = false;
        QString error;
    };

    virtual State read() const = 0;
    // Writes (on) or removes (off) the entry; returns its state afterwards.
    virtual State write(bool on) = 0;
};

// The entry for the running program (`programPath`, started with "--hidden").
// On Linux the XDG autostart file "corvane.desktop" in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart when XDG_CONFIG_HOME is unset or relative), read where
// the session looks for it at the moment of each call.
std::unique_ptr<SessionAutostart> sessionAutostart(const QString& programPath);

}  // namespace corvane::platform
