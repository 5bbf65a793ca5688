/*
 * Shows one of a job's two folders with its status and a button to pick another. The side is fixed
 * at construction and decides the label, the path and the status, so two cards can be given the
 * same job and each shows its own half. The card changes nothing itself: a click goes out as
 * browseRequested, and a new folder appears only when showJob is called again.
 */
#include "ui/dashboard/FolderCard.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

FolderCard::FolderCard(dashboard::FolderCardSide side, QWidget* parent)
    : QFrame(parent), m_side(side), m_browse(new QPushButton), m_path(new ElidedLabel), m_status(new QLabel)
{
    setObjectName(QStringLiteral("card"));
    auto* label = new QLabel(dashboard::folderCardLabel(side));
    label->setObjectName(QStringLiteral("cardLabel"));
    m_browse->setObjectName(QStringLiteral("iconButton"));
    m_browse->setIcon(icons::icon(QStringLiteral("folder-open"), QColor::fromRgba(theme::primary), 20));
    m_browse->setIconSize(QSize(20, 20));
    m_browse->setToolTip(QStringLiteral("Buscar carpeta..."));
    m_browse->setCursor(Qt::PointingHandCursor);
    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(label, 1);
    labelRow->addWidget(m_browse);

    auto* folderIcon = new QLabel;
    folderIcon->setPixmap(icons::pixmap(QStringLiteral("folder"), QColor::fromRgba(theme::neutral), 18));
    m_path->setObjectName(QStringLiteral("cardPath"));
    m_path->setTooltipFollowsText(true);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    pathRow->addWidget(folderIcon);
    // The path takes all the width the icon leaves, and the label shortens what does not fit.
    pathRow->addWidget(m_path, 1);

    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    m_status->setObjectName(QStringLiteral("mutedText"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    column->addLayout(labelRow);
    column->addLayout(pathRow);
    column->addWidget(line);
    column->addWidget(m_status);

    // The side is added to the click so that a listener to both cards knows which folder is meant.
    connect(m_browse, &QPushButton::clicked, this, [this] { Q_EMIT browseRequested(m_side); });
}

void FolderCard::showJob(const SyncJob& job, bool running)
{
    m_path->setText(dashboard::folderCardPath(job, m_side));
    const QString status = dashboard::folderCardStatus(job, m_side);
    // The text is set only when it differs, which spares the label needless work on states that
    // change nothing here.
    if (m_status->text() != status)
        m_status->setText(status);
    // During a run the folder cannot be changed from the card, as the paths are in use.
    m_browse->setEnabled(!running);
}

QString FolderCard::path() const
{
    return m_path->text();
}

QString FolderCard::statusLine() const
{
    return m_status->text();
}

}  // namespace corvane
