/*
 * Builds and opens the error box for a failed store and returns at once.
 */
#include "ui/panels/StoreFailureNotice.h"

#include <QMessageBox>

namespace corvane {

QMessageBox* showStoreFailureNotice(QWidget* parent, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error del almacén de trabajos"), text,
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("storeFailureNotice"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality needs a parent to block; without one the box blocks the whole application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    // The box deletes itself on closing, so callers must not keep this pointer beyond that.
    return box;
}

}  // namespace corvane
