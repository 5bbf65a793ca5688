/*
 * Fills the main area when no job can be shown, in one of two looks that share the same labels.
 * showNoJobs invites the person to create a job, and showStoreFailure gives the reason the store
 * could not be read and takes the button away. Each sets all that the other changes, so they can
 * be called in any order. m_storeFailure records which look is on, and the dashboard reads it to
 * tell the two apart.
 */
#include "ui/dashboard/EmptyState.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/ButtonLook.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

EmptyState::EmptyState(QWidget* parent)
    : QWidget(parent),
      m_icon(new QLabel),
      m_title(new QLabel),
      m_hint(new QLabel),
      m_detail(new QLabel),
      m_newJob(new QPushButton(icons::icon(QStringLiteral("plus"), QColor::fromRgba(theme::onSurface), 18),
                               QStringLiteral("Nuevo Trabajo")))
{
    setObjectName(QStringLiteral("emptyState"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_title->setObjectName(QStringLiteral("emptyTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_hint->setObjectName(QStringLiteral("mutedText"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    // The store's words name a file: the person must be able to read them whole and copy them.
    m_detail->setObjectName(QStringLiteral("storeFailureDetail"));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme::error).name()));
    m_newJob->setObjectName(QStringLiteral("emptyNewJob"));
    m_newJob->setCursor(Qt::PointingHandCursor);
    m_newJob->setIconSize(QSize(18, 18));
    buttons::setFilled(m_newJob, theme::secondary, theme::onSurface);
    // The button only emits a request; opening the dialog is up to whoever listens.
    connect(m_newJob, &QPushButton::clicked, this, &EmptyState::newJobRequested);

    // Stretches on both sides keep the button at its own width in the centre, as those above and
    // below do for the whole column.
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_newJob);
    buttonRow->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(48, 24, 48, 24);
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addSpacing(8);
    column->addWidget(m_title);
    column->addWidget(m_hint);
    column->addWidget(m_detail);
    column->addSpacing(12);
    column->addLayout(buttonRow);
    column->addStretch(1);
    // Starts in the plain look, so that icon, texts and flag agree before the first state arrives.
    showNoJobs();
}

void EmptyState::showNoJobs()
{
    m_storeFailure = false;
    m_icon->setPixmap(icons::pixmap(QStringLiteral("sync-problem"), QColor::fromRgba(theme::neutral), 88));
    m_title->setText(QStringLiteral("No hay trabajos registrados."));
    m_hint->setText(QStringLiteral("Crea un nuevo trabajo en el menú superior para comenzar."));
    m_detail->clear();
    // Hidden as well as cleared, so that the empty label takes no room in the column.
    m_detail->hide();
    m_newJob->show();
}

void EmptyState::showStoreFailure(const QString& reason)
{
    m_storeFailure = true;
    m_icon->setPixmap(icons::pixmap(QStringLiteral("warning"), QColor::fromRgba(theme::error), 88));
    m_title->setText(QStringLiteral("No se pudo leer el almacén de trabajos."));
    m_hint->setText(QStringLiteral("Los trabajos guardados no se muestran y el archivo no se ha modificado. "
                                   "Corrija el problema y vuelva a abrir Corvane."));
    // The reason is shown as a sentence of its own, so its first letter is raised: "no existe"
    // becomes "No existe". An empty reason is passed through, because at(0) needs at least one
    // character.
    m_detail->setText(reason.isEmpty() ? reason : reason.at(0).toUpper() + reason.mid(1));
    m_detail->show();
    m_newJob->hide();
}

}  // namespace corvane
