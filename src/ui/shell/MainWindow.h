#pragma once

#include <QMainWindow>

#include <functional>

namespace corvane {

// The program's one window. Its close button hides it to the tray while a
// tray can bring it back; without one the close button asks to quit, since
// a hidden window could never be shown again.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Asked at each close: can a hidden window be brought back from a tray?
    void setTrayCheck(std::function<bool()> trayUsable) { m_trayUsable = std::move(trayUsable); }
    bool hidesOnClose() const { return m_trayUsable && m_trayUsable(); }

    // Undoes full-screen, maximised and minimised states, gives the window
    // its 1280 × 800 and centres it on the display under the mouse cursor
    // (or the primary display).
    void placeOnCursorScreen();
    // Shows (restoring a minimised window first), raises and focuses.
    void showAndFocus();

Q_SIGNALS:
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_trayUsable;
};

// The top-left corner that centres `size` in `area`.
QPoint centredPosition(const QSize& size, const QRect& area);

}  // namespace corvane
