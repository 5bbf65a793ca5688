/*
 * Runs the modal folder dialog, turning its empty result on cancel into no value and giving a
 * chosen path native separators.
 */
#include "ui/widgets/QtFolderPicker.h"

#include <QDir>
#include <QFileDialog>

namespace corvane {

std::optional<QString> QtFolderPicker::pickFolder(QWidget* parent, const QString& title, const QString& initialFolder)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, title, initialFolder);
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen);
}

}  // namespace corvane
