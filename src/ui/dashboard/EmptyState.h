#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

// What the main area shows without a selected job: the invitation to create
// one, or, when the store could not be read, why — an unread store is not an
// empty one, so it never invites to start afresh then.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);

    void showNoJobs();
    // `reason`: the store's failure, naming the file.
    void showStoreFailure(const QString& reason);
    bool showsStoreFailure() const { return m_storeFailure; }

    QLabel* title() const { return m_title; }
    QLabel* detail() const { return m_detail; }
    QPushButton* newJobButton() const { return m_newJob; }

Q_SIGNALS:
    void newJobRequested();

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_hint;
    QLabel* m_detail;
    QPushButton* m_newJob;
    bool m_storeFailure = false;
};

}  // namespace corvane
