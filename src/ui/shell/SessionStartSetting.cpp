#include "ui/shell/SessionStartSetting.h"

#include <QMetaObject>

namespace corvane {

SessionStartSetting::SessionStartSetting(std::shared_ptr<platform::SessionAutostart> autostart, QObject* parent)
    : QObject(parent), m_autostart(std::move(autostart))
{
    m_thread.setMaxThreadCount(1);
    refresh();
}

SessionStartSetting::~SessionStartSetting()
{
    m_thread.waitForDone();
}

void SessionStartSetting::refresh()
{
    _run([autostart = m_autostart] { return autostart->read(); });
}

void SessionStartSetting::switchTo(bool on)
{
    _run([autostart = m_autostart, on] { return autostart->write(on); });
}

void SessionStartSetting::_run(std::function<platform::SessionAutostart::State()> operation)
{
    // One thread: the operations run in the order they were asked, and their
    // results come back to this object's thread in that order. The object
    // outlives the operation (its destructor waits for it); a result still
    // on its way when the object goes is dropped with it.
    m_thread.start([this, operation = std::move(operation)] {
        const platform::SessionAutostart::State state = operation();
        QMetaObject::invokeMethod(
            this,
            [this, state] {
                m_state = state;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace corvane
