#pragma once

#include "platform/SessionAutostart.h"

namespace corvane::platform {

// The XDG autostart entry: "corvane.desktop" in the autostart folder. The
// entry counts as on when the file is there and does not hide itself
// ("Hidden=true" or "X-GNOME-Autostart-enabled=false", as a desktop's own
// settings may write). Switching off removes the file. The entry is written
// private, as a new file renamed over the old one (OwnFile::replace): a link
// at its place is refused and never written through, and the autostart
// folder, when the program has to create it, is private too. Reading follows
// a link (the session follows it too, and reading changes nothing), and
// switching off removes a link itself, never what it points to.
class XdgSessionAutostart : public SessionAutostart {
public:
    // `folder` empty: the session's autostart folder, looked up at each call.
    XdgSessionAutostart(QString programPath, QString folder = {});

    State read() const override;
    State write(bool on) override;

    QString filePath() const;

    // $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is absolute (the desktop
    // standards say to ignore a relative one), otherwise $HOME/.config/autostart;
    // empty without either.
    static QString defaultFolder();
    // The entry's text: the program started with "--hidden", its path quoted
    // as the Desktop Entry rules ask when it holds spaces or reserved characters.
    static QByteArray entryText(const QString& programPath);

private:
    QString m_programPath;
    QString m_folder;
};

}  // namespace corvane::platform
