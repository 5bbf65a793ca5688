#pragma once

#include "platform/SessionAutostart.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

namespace corvane {

// "Iniciar con la sesión": the switch of the tray menu and of the about
// dialog, both showing the state of the session's autostart entry. The
// entry is read and written on a thread of its own, one operation at a time
// in the order asked, so the screen never waits on the disk and a quick
// on-off-on ends as the last move says. Off until the entry says otherwise.
class SessionStartSetting : public QObject {
    Q_OBJECT
public:
    explicit SessionStartSetting(std::shared_ptr<platform::SessionAutostart> autostart, QObject* parent = nullptr);
    // Waits for the operation under way (a tiny file).
    ~SessionStartSetting() override;

    // The entry's state as last read or written.
    bool isOn() const { return m_state.on; }
    // The system's reason when the last read or write failed, else empty.
    QString error() const { return m_state.error; }

    // Reads the entry again (the person may have removed it by hand).
    void refresh();
    void switchTo(bool on);

Q_SIGNALS:
    // After every read or write, with the state found.
    void changed();

private:
    void _run(std::function<platform::SessionAutostart::State()> operation);

    std::shared_ptr<platform::SessionAutostart> m_autostart;
    platform::SessionAutostart::State m_state;
    QThreadPool m_thread;
};

}  // namespace corvane
