#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

namespace corvane::platform {

// How long nobody has used the keyboard or the mouse of this desktop session.
//
// Only some desktops tell: on X11 the screen-saver extension does; a Wayland
// session without X, the offscreen platform and a start without a display do
// not, and the reader says so once (isAvailable) instead of guessing.
// Called on the thread that made the reader.
class IdleTime {
public:
    virtual ~IdleTime() = default;
    virtual bool isAvailable() const = 0;
    // Milliseconds since the last input; nullopt when it cannot be told now.
    virtual std::optional<qint64> idleMs() = 0;
};

// The reader of this desktop session: X11's screen-saver extension, loaded at
// run time (libX11 and libXss need not be installed for the program to
// start), when the session is an X11 one and the program draws on its display
// (`platformName`: the name of the window system plugin in use, "xcb" for
// X11); otherwise (a Wayland session, also through XWayland, whose X server
// hears only its own windows' input) a reader that is not available.
std::unique_ptr<IdleTime> desktopIdleTime(const QString& platformName);

}  // namespace corvane::platform
