/*
 * Reads a file's ACLs and extended attributes, condenses them into a 64-bit digest for comparison,
 * and reproduces them on a copy's target. One name filter decides both what is read from a source
 * and what may be removed from a target, so attributes outside it stay untouched. Reading yields a
 * list sorted by name, which goes either into the digest or into the write step. A write that
 * meets a file system without such attributes records that in the shared, mutex-guarded notice
 * instead of failing.
 */
#include "engine/SecurityAttributes.h"

#include <QSet>

#include <algorithm>
#include <cerrno>

namespace corvane {

namespace {

bool startsWith(const QByteArray& name, const char* prefix)
{
    return name.startsWith(prefix);
}

}  // namespace

// The check and the store happen under one lock, so of several copies reporting at once exactly
// one gets true.
bool SecurityAttributes::Notice::note(const QString& fileSystem, const QString& taskId)
{
    const QMutexLocker lock(&m_mutex);
    if (m_first)
        return false;
    m_first = First{fileSystem, taskId};
    return true;
}

std::optional<SecurityAttributes::Notice::First> SecurityAttributes::Notice::first() const
{
    const QMutexLocker lock(&m_mutex);
    return m_first;
}

bool SecurityAttributes::isCarried(const QByteArray& name)
{
    if (startsWith(name, "user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default")
        return true;
    // The answer depends on the process's rights, so the same file can give a longer list, and
    // another digest, in a privileged process.
    return (startsWith(name, "trusted.") || startsWith(name, "security."))
        && ExtendedAttributes::processIsPrivileged();
}

quint64 SecurityAttributes::digestOf(const AttributeList& carried)
{
    if (carried.isEmpty())
        return none;
    // FNV-1a over "name\0size:value" of each attribute, in name order.
    quint64 hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash](const QByteArray& bytes) {
        for (const char c : bytes) {
            hash ^= quint8(c);
            hash *= 0x100000001b3ull;
        }
    };
    for (const auto& [name, value] : carried) {
        mix(name);
        // The separator and size mark where name and value end: without them "user.a" = "bc" and
        // "user.ab" = "c" would both hash as "user.abc".
        mix(QByteArray(1, '\0') + QByteArray::number(value.size()) + ':');
        mix(value);
    }
    // A hash that lands on 0 or on all ones becomes 1, since those values are reserved for `none`
    // and `unknown`.
    return hash == none || hash == unknown ? 1 : hash;
}

SecurityAttributes::AttributeList
SecurityAttributes::readCarried(const QList<QByteArray>& names,
                                const std::function<QByteArray(const QByteArray&)>& value) const
{
    AttributeList carried;
    for (const QByteArray& name : names) {
        if (!isCarried(name))
            continue;
        try {
            carried.append({name, value(name)});
        } catch (const FileSystemError& error) {
            // Removed between the listing and the read: not there.
            if (error.osCode() != ENODATA)
                throw;
        }
    }
    // The digest depends on order, so sorting keeps two files equal when their attributes are
    // merely listed differently.
    std::sort(carried.begin(), carried.end(),
              [](const Attribute& a, const Attribute& b) { return a.first < b.first; });
    return carried;
}

quint64 SecurityAttributes::digestAt(ExtendedAttributes& attributes, const QString& path)
{
    try {
        // Reading never touches the notice, so null is enough here.
        const SecurityAttributes reader(attributes, nullptr);
        return digestOf(reader.readAt(path));
    } catch (const FileSystemError&) {
        return unknown;
    }
}

SecurityAttributes::AttributeList SecurityAttributes::readFrom(FileHandle& source) const
{
    return readCarried(m_attributes.names(source),
                       [&](const QByteArray& name) { return m_attributes.value(source, name); });
}

SecurityAttributes::AttributeList SecurityAttributes::readAt(const QString& sourcePath) const
{
    return readCarried(m_attributes.names(sourcePath),
                       [&](const QByteArray& name) { return m_attributes.value(sourcePath, name); });
}

void SecurityAttributes::writeTo(FileHandle& target, const AttributeList& carried, const QString& taskId,
                                 const QString& targetPath)
{
    try {
        QSet<QByteArray> wanted;
        for (const auto& [name, value] : carried) {
            wanted.insert(name);
            try {
                m_attributes.set(target, name, value);
            } catch (const FileSystemError& error) {
                // The file system's own namespaces only where the process may.
                const bool systemOwned = startsWith(name, "trusted.") || startsWith(name, "security.");
                // A refused name stays in `wanted`, so a value the target already has under it
                // survives the removal below.
                if (!systemOwned || (error.osCode() != EPERM && error.osCode() != EACCES))
                    throw;
            }
        }
        // With an empty `carried` this loop removes every carried attribute the target has.
        for (const QByteArray& name : m_attributes.names(target)) {
            if (isCarried(name) && !wanted.contains(name))
                m_attributes.remove(target, name);
        }
    } catch (const FileSystemError& error) {
        // Errors from setting, listing and removing all arrive here; real failures are thrown
        // again with the target's path.
        if (!ExtendedAttributes::isUnsupportedCode(error.osCode()))
            throw FileSystemError(error.message(), targetPath, error.osCode());
        if (carried.isEmpty())
            return;  // nothing was lost
        // The bytes, the rights and the time are there; only what this file
        // system cannot keep is missing, and the run says so once.
        if (m_notice)
            m_notice->note(m_attributes.fileSystemName(target), taskId);
    }
}

}  // namespace corvane
