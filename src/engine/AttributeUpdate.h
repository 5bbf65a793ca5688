#pragma once

#include "engine/SecurityAttributes.h"
#include "platform/FileSystem.h"

#include <QString>

namespace corvane {

// Gives a target file whose content is in sync its source's attributes in
// place, the way `rsync -a` does, without copying a byte: the owner and
// group (where the process may set them), the permission bits and, with
// `security` (the security option), the ACLs and extended attributes. The
// source's attributes are read now, not taken from the analysis. The target
// is reached through its folder opened from the target root without
// following links, and opened only to change its attributes: a link (or a
// folder) in its place is refused, never followed. Throws FileSystemError.
void updateAttributesInPlace(FileSystem& fileSystem, const QString& sourcePath, const TargetPath& target,
                             SecurityAttributes* security, const QString& taskId);

}  // namespace corvane
