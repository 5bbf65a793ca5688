#pragma once

#include <QFrame>

class QPushButton;

namespace corvane {

// The logo, "CORVANE" and the three buttons that open the new-job dialog,
// the logs viewer and the help.
class TopBar : public QFrame {
    Q_OBJECT
public:
    // `logoPath`: the logo image file; nothing is shown when it cannot be read.
    explicit TopBar(const QString& logoPath, QWidget* parent = nullptr);

    QPushButton* newJobButton() const { return m_newJob; }
    QPushButton* logsButton() const { return m_logs; }
    QPushButton* helpButton() const { return m_help; }

private:
    QPushButton* m_newJob;
    QPushButton* m_logs;
    QPushButton* m_help;
};

}  // namespace corvane
