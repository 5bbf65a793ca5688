#pragma once

#include "ui/widgets/FolderPicker.h"

namespace corvane {

// The platform's own folder dialog.
class QtFolderPicker : public FolderPicker {
public:
    std::optional<QString> pickFolder(QWidget* parent, const QString& title, const QString& initialFolder) override;
};

}  // namespace corvane
