#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace corvane {

// Asks the person for a folder. The screen and the dialogs use this seam
// instead of calling the native dialog directly, so tests can answer it.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // Returns the chosen folder's path, or nothing when the person cancels.
    // An empty `initialFolder` means "no initial folder".
    virtual std::optional<QString> pickFolder(QWidget* parent, const QString& title,
                                              const QString& initialFolder) = 0;
};

}  // namespace corvane
