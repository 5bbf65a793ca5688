#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane {

// The named attributes a file system keeps beside a file's bytes (Linux
// extended attributes; POSIX ACLs are two of them). Every operation throws
// FileSystemError with the system's code; a file system without them answers
// ENOTSUP / EOPNOTSUPP (isUnsupportedCode). Tests replace this seam to make
// chosen operations fail.
class ExtendedAttributes {
public:
    virtual ~ExtendedAttributes() = default;

    // By path, for the scan: a link at the end of the path is not followed.
    virtual QList<QByteArray> names(const QString& path) = 0;
    virtual QByteArray value(const QString& path, const QByteArray& name) = 0;

    // On an open file (also one opened only to change its attributes,
    // FileSystem::openForAttributesIn).
    virtual QList<QByteArray> names(FileHandle& file) = 0;
    virtual QByteArray value(FileHandle& file, const QByteArray& name) = 0;
    virtual void set(FileHandle& file, const QByteArray& name, const QByteArray& value) = 0;
    virtual void remove(FileHandle& file, const QByteArray& name) = 0;

    // The kind of file system the file lies on ("ext4", "tmpfs", "vfat"...),
    // for messages; empty when unknown.
    virtual QString fileSystemName(FileHandle& file) = 0;

    // The system's answer for "this file system keeps no such attributes".
    static bool isUnsupportedCode(int osCode);
    // True when the process may set the owner of files and the attributes
    // of the `trusted.` and `security.` namespaces (root, on Linux).
    static bool processIsPrivileged();
};

// The platform's real attributes; lives for the whole process.
ExtendedAttributes& systemExtendedAttributes();

}  // namespace corvane
