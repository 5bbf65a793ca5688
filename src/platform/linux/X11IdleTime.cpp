#include "platform/IdleTime.h"

#include <QString>

#include <dlfcn.h>

namespace corvane::platform {

namespace {

// The few declarations of Xlib and the screen-saver extension this reader
// uses, as their headers give them: the libraries are loaded at run time, so
// neither they nor their headers are needed to build or start the program.
struct Display;
using XWindow = unsigned long;
struct XScreenSaverInfo {
    XWindow window;
    int state;
    int kind;
    unsigned long tilOrSince;
    unsigned long idle;  // milliseconds since the last input
    unsigned long eventMask;
};
using OpenDisplay = Display* (*)(const char*);
using CloseDisplay = int (*)(Display*);
using DefaultRootWindow = XWindow (*)(Display*);
using Free = int (*)(void*);
using QueryExtension = int (*)(Display*, int*, int*);
using AllocInfo = XScreenSaverInfo* (*)();
using QueryInfo = int (*)(Display*, XWindow, XScreenSaverInfo*);

class UnavailableIdleTime final : public IdleTime {
public:
    bool isAvailable() const override { return false; }
    std::optional<qint64> idleMs() override { return std::nullopt; }
};

// Its own connection to the display, apart from the toolkit's; asked on the
// thread that made it.
class X11IdleTime final : public IdleTime {
public:
    X11IdleTime()
    {
        m_x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        m_xss = ::dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!m_x11 || !m_xss)
            return;
        auto openDisplay = reinterpret_cast<OpenDisplay>(::dlsym(m_x11, "XOpenDisplay"));
        m_closeDisplay = reinterpret_cast<CloseDisplay>(::dlsym(m_x11, "XCloseDisplay"));
        m_rootWindow = reinterpret_cast<DefaultRootWindow>(::dlsym(m_x11, "XDefaultRootWindow"));
        m_free = reinterpret_cast<Free>(::dlsym(m_x11, "XFree"));
        auto queryExtension = reinterpret_cast<QueryExtension>(::dlsym(m_xss, "XScreenSaverQueryExtension"));
        auto allocInfo = reinterpret_cast<AllocInfo>(::dlsym(m_xss, "XScreenSaverAllocInfo"));
        m_queryInfo = reinterpret_cast<QueryInfo>(::dlsym(m_xss, "XScreenSaverQueryInfo"));
        if (!openDisplay || !m_closeDisplay || !m_rootWindow || !m_free || !queryExtension || !allocInfo
            || !m_queryInfo)
            return;
        m_display = openDisplay(nullptr);
        if (!m_display)
            return;
        int eventBase = 0;
        int errorBase = 0;
        if (!queryExtension(m_display, &eventBase, &errorBase))
            return;
        m_info = allocInfo();
    }

    ~X11IdleTime() override
    {
        if (m_info)
            m_free(m_info);
        if (m_display)
            m_closeDisplay(m_display);
        if (m_xss)
            ::dlclose(m_xss);
        if (m_x11)
            ::dlclose(m_x11);
    }

    bool isAvailable() const override { return m_info != nullptr; }

    std::optional<qint64> idleMs() override
    {
        if (!m_info || !m_queryInfo(m_display, m_rootWindow(m_display), m_info))
            return std::nullopt;
        return qint64(m_info->idle);
    }

private:
    void* m_x11 = nullptr;
    void* m_xss = nullptr;
    Display* m_display = nullptr;
    XScreenSaverInfo* m_info = nullptr;
    CloseDisplay m_closeDisplay = nullptr;
    DefaultRootWindow m_rootWindow = nullptr;
    Free m_free = nullptr;
    QueryInfo m_queryInfo = nullptr;
};

}  // namespace

std::unique_ptr<IdleTime> desktopIdleTime(const QString& platformName)
{
    // Offscreen, Wayland without X, no display: nothing tells the idle time.
    // Under Wayland, X (XWayland) only hears the input of its own windows:
    // the person may be busy in every other one.
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (platformName != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY") || waylandSession)
        return std::make_unique<UnavailableIdleTime>();
    auto reader = std::make_unique<X11IdleTime>();
    if (!reader->isAvailable())
        return std::make_unique<UnavailableIdleTime>();
    return reader;
}

}  // namespace corvane::platform
