#pragma once

#include <QDialog>

class QFrame;
class QLabel;

namespace corvane {

class SessionStartSetting;
class ToggleSwitch;

// Where the about dialog finds the logo: "img/Logo_Cuadrado_Negro.png" in the
// assets folder beside the executable.
QString logoAssetPath();

// What the product is, who makes it, how to reach support and where it runs,
// with the switch of the process-wide diagnostic mode and, when the program
// gives one, the "Iniciar con la sesión" switch below it.
class HelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent = nullptr, SessionStartSetting* sessionStart = nullptr);

    ToggleSwitch* diagnosticSwitch() const { return m_switch; }
    QLabel* diagnosticSubtitle() const { return m_subtitle; }
    // The colour the box's outline and icon are drawn in now.
    QColor diagnosticAccent() const;

    // Null without a session-start setting.
    ToggleSwitch* sessionStartSwitch() const { return m_sessionSwitch; }
    QLabel* sessionStartSubtitle() const { return m_sessionSubtitle; }

private:
    void _setDiagnostic(bool on);
    void _showDiagnostic();
    QFrame* _sessionStartBox(SessionStartSetting& setting);
    void _showSessionStart(const SessionStartSetting& setting);

    bool m_diagnostic;
    QFrame* m_box = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_subtitle = nullptr;
    ToggleSwitch* m_switch = nullptr;
    QFrame* m_sessionBox = nullptr;
    QLabel* m_sessionIcon = nullptr;
    QLabel* m_sessionSubtitle = nullptr;
    ToggleSwitch* m_sessionSwitch = nullptr;
};

}  // namespace corvane
