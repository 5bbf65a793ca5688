#pragma once

#include "platform/ExtendedAttributes.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// The POSIX ACLs and extended attributes a file carries over to its target
// with the "security attributes" option (CopyRules::copySecurityAttributes):
// the `user.` namespace and the two ACL attributes (system.posix_acl_access,
// system.posix_acl_default) as they are, which is all an ACL is on Linux; the
// `trusted.` and `security.` namespaces only when the process may set them.
// Anything else in `system.` belongs to the file system and is left alone.
//
// A target file system that keeps no such attributes does not stop a copy:
// the file is copied without them and the run is told once (Notice).
class SecurityAttributes {
public:
    using Attribute = std::pair<QByteArray, QByteArray>;  // name, value
    using AttributeList = QList<Attribute>;                // sorted by name

    // What the scan keeps per file: a digest of its carried attributes.
    // `none`: it has none; `unknown`: they could not be read (or the file
    // system keeps none), which never makes two files differ.
    static constexpr quint64 none = 0;
    static constexpr quint64 unknown = ~quint64(0);
    static bool digestsDiffer(quint64 first, quint64 second)
    {
        return first != second && first != unknown && second != unknown;
    }

    // The first file of a run whose target kept none of the attributes; one
    // per run, shared by the run's copies (thread-safe).
    class Notice {
    public:
        // True for the first file only.
        bool note(const QString& fileSystem, const QString& taskId);
        struct First {
            QString fileSystem;
            QString taskId;
        };
        std::optional<First> first() const;

    private:
        mutable QMutex m_mutex;
        std::optional<First> m_first;
    };

    SecurityAttributes(ExtendedAttributes& attributes, Notice* notice)
        : m_attributes(attributes), m_notice(notice) {}

    static bool isCarried(const QByteArray& name);

    // The digest of the carried attributes of the file at `path` (a link at
    // the end not followed).
    static quint64 digestAt(ExtendedAttributes& attributes, const QString& path);
    static quint64 digestOf(const AttributeList& carried);

    // The carried attributes of an open source file, or of the file at a path.
    AttributeList readFrom(FileHandle& source) const;
    AttributeList readAt(const QString& sourcePath) const;

    // Gives the open target exactly `carried`: sets them and removes its own
    // carried attributes that the source lacks (a new file may have been
    // given its folder's default ACL). A file system without them is noted
    // (`taskId` names the file in the notice) and is no error; any other
    // refusal throws FileSystemError.
    void writeTo(FileHandle& target, const AttributeList& carried, const QString& taskId, const QString& targetPath);

private:
    AttributeList readCarried(const QList<QByteArray>& names,
                              const std::function<QByteArray(const QByteArray&)>& value) const;

    ExtendedAttributes& m_attributes;
    Notice* m_notice;
};

}  // namespace corvane
