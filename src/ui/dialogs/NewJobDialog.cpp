/*
 * Collects the fields of a new job and has the notifier store it. The pickers fill the path
 * fields, companion() turns the state of the widgets into the record, and _createJob checks the
 * input before it starts the coroutine _storeJob, which waits for the store without blocking the
 * UI. The enabled state of m_create doubles as the flag for a store in progress. Picking and
 * storing can both outlast the dialog, so each holds a QPointer to it and looks at that before
 * touching a widget afterwards.
 */
#include "ui/dialogs/NewJobDialog.h"

#include "state/StoreFailureText.h"
#include "state/SyncAppNotifier.h"
#include "store/RecordValidation.h"
#include "store/SyncJobsCompanion.h"
#include "ui/dialogs/DialogIcons.h"
#include "ui/dialogs/DialogStyle.h"
#include "ui/dialogs/NoticeBar.h"
#include "ui/dialogs/TargetProposal.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/FolderPicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A labelled text field: the label above, the field (and an optional button) below.
QWidget* labelledField(const QString& label, QLineEdit* field, QToolButton* button = nullptr)
{
    // The box has no parent yet: it takes over the field and the button through its layout, and is
    // itself owned once the caller adds it to another layout.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(dialogStyle::caption(label));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(field, 1);
    if (button)
        row->addWidget(button);
    column->addLayout(row);
    return box;
}

QToolButton* folderButton(const QString& objectName)
{
    QToolButton* button = iconButton(DialogIcon::folderOpen, QColor(theme::primary), objectName, 22);
    button->setToolTip(QStringLiteral("Buscar carpeta..."));
    return button;
}

QLineEdit* textField(const QString& objectName)
{
    auto* field = new QLineEdit;
    field->setObjectName(objectName);
    return field;
}

}  // namespace

NewJobDialog::NewJobDialog(SyncAppNotifier& notifier, FolderPicker& picker, QWidget* parent)
    : QDialog(parent), m_notifier(notifier), m_picker(picker)
{
    setWindowTitle(QStringLiteral("Nuevo Trabajo de Replicación"));
    dialogStyle::applyTo(this);
    setMinimumWidth(520);

    auto* title = new QLabel(QStringLiteral("Nuevo Trabajo de Replicación"));
    title->setFont(dialogStyle::titleFont(20));

    m_name = textField(QStringLiteral("name"));
    m_source = textField(QStringLiteral("source"));
    m_target = textField(QStringLiteral("target"));
    m_usbLabel = textField(QStringLiteral("usbLabel"));
    auto* sourceButton = folderButton(QStringLiteral("sourceButton"));
    auto* targetButton = folderButton(QStringLiteral("targetButton"));

    m_oneWay = new QRadioButton(QStringLiteral("One-Way (Copia)"));
    m_oneWay->setObjectName(QStringLiteral("oneWay"));
    m_oneWay->setChecked(true);
    m_biDirectional = new QRadioButton(QStringLiteral("Bi-Directional"));
    m_biDirectional->setObjectName(QStringLiteral("biDirectional"));
    // The group keeps exactly one direction checked, which is why companion() needs to read only
    // m_biDirectional.
    auto* directions = new QButtonGroup(this);
    directions->addButton(m_oneWay);
    directions->addButton(m_biDirectional);

    m_usbTrigger = new QCheckBox(QStringLiteral("Disparar automáticamente al insertar USB"));
    m_usbTrigger->setObjectName(QStringLiteral("usbTrigger"));
    m_usbLabelRow = labelledField(QStringLiteral("Etiqueta de Volumen del USB (Ej: SSD_EXT)"), m_usbLabel);
    // Matches the unchecked box above; from then on the `toggled` connection below keeps the two
    // in step.
    m_usbLabelRow->setVisible(false);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dialogContent"));
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 8, 0);
    fields->setSpacing(14);
    fields->addWidget(labelledField(QStringLiteral("Nombre del Trabajo"), m_name));
    fields->addWidget(labelledField(QStringLiteral("Ruta Origen (Absolute Path)"), m_source, sourceButton));
    fields->addWidget(labelledField(QStringLiteral("Ruta Destino (Absolute Path)"), m_target, targetButton));
    fields->addWidget(new QLabel(QStringLiteral("Dirección de Replicación:")));
    auto* directionRow = new QHBoxLayout;
    directionRow->setSpacing(24);
    directionRow->addWidget(m_oneWay);
    directionRow->addWidget(m_biDirectional);
    directionRow->addStretch();
    fields->addLayout(directionRow);
    fields->addWidget(m_usbTrigger);
    fields->addWidget(m_usbLabelRow);
    fields->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    // The content follows the width of the scroll area, so with the horizontal bar off the fields
    // shrink instead of being cut at the right edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_notice = new NoticeBar;
    auto* cancel = dialogStyle::textButton(QStringLiteral("Cancelar"));
    auto* create = dialogStyle::filledButton(QStringLiteral("Crear Trabajo"));
    m_create = create;
    create->setDefault(true);  // Enter in a field creates the job
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(create);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(scroll, 1);
    layout->addWidget(m_notice);
    layout->addLayout(actions);
    resize(560, 560);

    connect(sourceButton, &QToolButton::clicked, this, &NewJobDialog::_pickSource);
    connect(targetButton, &QToolButton::clicked, this, &NewJobDialog::_pickTarget);
    // Hiding the row keeps the typed label, so switching the box off and on again brings it back.
    connect(m_usbTrigger, &QCheckBox::toggled, m_usbLabelRow, &QWidget::setVisible);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, &NewJobDialog::_createJob);
}

SyncJobsCompanion NewJobDialog::companion() const
{
    const bool onUsb = m_usbTrigger->isChecked();
    // The label is used only while the check box is on, also when it is empty.
    const std::optional<QString> volume = onUsb ? std::optional<QString>(m_usbLabel->text()) : std::nullopt;
    // The dialog has no field for the conflict rule: a job created here starts with
    // compareTimestamp.
    return SyncJobsCompanion::insert(m_name->text(), m_source->text(), m_target->text(),
                                     m_biDirectional->isChecked() ? SyncDirection::biDirectional
                                                                  : SyncDirection::oneWay,
                                     ConflictRule::compareTimestamp, false, onUsb, {}, volume);
}

void NewJobDialog::_pickSource()
{
    // The dialog may be gone when pickFolder returns, so `self` is tested before m_source is
    // touched. Without a chosen folder the field keeps its text.
    QPointer<NewJobDialog> self(this);
    const std::optional<QString> chosen =
        m_picker.pickFolder(this, QStringLiteral("Seleccionar Carpeta de Origen"), QString());
    if (self && chosen)
        m_source->setText(*chosen);
}

void NewJobDialog::_pickTarget()
{
    QPointer<NewJobDialog> self(this);
    const std::optional<QString> chosen =
        m_picker.pickFolder(this, QStringLiteral("Seleccionar Carpeta de Destino"), QString());
    // The proposal is worked out from the source as it reads at this moment; editing the source
    // later does not change the target.
    if (self && chosen)
        m_target->setText(proposeTargetPath(m_source->text(), *chosen));
}

void NewJobDialog::_createJob()
{
    // Texts are taken as typed: a name of blanks counts as filled.
    if (m_name->text().isEmpty() || m_source->text().isEmpty() || m_target->text().isEmpty())
        return;
    // The store refuses such a name; say so while the person can still fix it.
    if (!isValidJobName(m_name->text())) {
        m_notice->showNotice(QStringLiteral("El nombre del trabajo debe tener entre 1 y 100 caracteres."));
        return;
    }
    // Stops a second submission while the first is waiting in _storeJob, which would otherwise
    // create the job twice.
    if (!m_create->isEnabled())
        return;  // the job is being stored already
    const SyncJobsCompanion job = companion();
    // Nobody awaits the returned task. The coroutine runs on by itself, so it has to deal with
    // every failure of the store inside its own body.
    _storeJob(job);
}

// The job is taken by value because the coroutine outlives the call: a reference to the local in
// _createJob would dangle after the first suspension.
QCoro::Task<> NewJobDialog::_storeJob(SyncJobsCompanion job)
{
    QPointer<NewJobDialog> self(this);
    // Set before the co_await, since the event loop runs while the store works and another click
    // could arrive.
    m_create->setEnabled(false);
    try {
        co_await m_notifier.createJob(std::move(job));
    } catch (const JobFoldersError& refused) {
        // Folders no run may use: the run's own words, while the person can
        // still pick others.
        if (!self)
            co_return;
        // Enabled again on each failure path; without it _createJob would take the store as still
        // in progress and ignore the next attempt.
        m_create->setEnabled(true);
        m_notice->showNotice(QStringLiteral("No se pudo crear el trabajo: ") + refused.message());
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        m_create->setEnabled(true);
        // std::current_exception() yields the caught error only inside the handler, so the text is
        // made here. JobFoldersError has its own handler above because it carries its own message.
        m_notice->showNotice(QStringLiteral("No se pudo crear el trabajo: ") + storeFailureText(std::current_exception()));
        co_return;
    }
    // The button stays disabled after success, as the dialog closes.
    if (self)
        accept();
}

}  // namespace corvane
