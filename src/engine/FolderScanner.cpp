#include "engine/FolderScanner.h"

#include "engine/RelativePathRules.h"
#include "engine/SecurityAttributes.h"
#include "platform/SystemPaths.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

bool FolderScanner::isTemporaryFileName(const QString& name)
{
    // Testing the name for the temporary suffix is testing the full path: the
    // suffix holds no separator.
    return name.endsWith(QLatin1String(".corvanetmp"));
}

bool FolderScanner::isSkippedFileName(const QString& name)
{
    return RelativePathRules::isSkippedFileName(name);
}

bool FolderScanner::isSkippedFolderName(const QString& name)
{
    return RelativePathRules::isSkippedFolderName(name);
}

// What listing one folder gave, each kind in listing order, for a scan to
// take over as if it had listed the folder itself.
struct FolderScanner::FolderListing {
    std::vector<std::pair<QString, FileMetadata>> files;
    QStringList folders;
    // The entries that could not be read, then the folder itself when its
    // listing failed.
    QList<ScannedFiles::Unreadable> unreadable;
    QStringList temporaries;
    QStringList specialEntries;
    bool keepsSomethingAside = false;
    std::exception_ptr error;
};

struct FolderScanner::SharedWalk::State {
    std::mutex mutex;
    std::condition_variable changed;
    QString root;
    bool started = false;
    bool finished = false;
    // The scan's folders still to visit; it takes the last one next, so the
    // first ones are those it reaches last, which a helper takes on first.
    std::vector<QString> stack;
    // Folders listed or being listed, by either thread, since a helper came:
    // until then the scan takes only what no helper can reach any more.
    bool helped = false;
    QSet<QString> taken;
    // Listed by the helper and not yet taken over by the scan.
    QHash<QString, FolderListing> ready;
    qint64 files = 0;
};

FolderScanner::SharedWalk::SharedWalk() : m_state(std::make_unique<State>()) {}
FolderScanner::SharedWalk::~SharedWalk() = default;

qint64 FolderScanner::SharedWalk::filesSoFar() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->files;
}

void FolderScanner::SharedWalk::finish()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->finished = true;
    m_state->ready.clear();
    m_state->changed.notify_all();
}

// Puts what a folder holds straight into the scan's result.
class FolderScanner::IntoResult {
public:
    IntoResult(ScannedFiles& files, QStringList& subfolders, const QString& folder)
        : m_files(files), m_subfolders(subfolders), m_folder(folder) {}
    void file(const QString& relative, const FileMetadata& metadata) { m_files.append(relative, metadata); }
    void folder(QString relative)
    {
        m_files.addFolder(relative);
        m_subfolders.append(std::move(relative));
    }
    void unreadable(ScannedFiles::Unreadable entry) { m_files.addUnreadable(std::move(entry)); }
    void temporary(QString relative) { m_files.addLeftoverTemporary(std::move(relative)); }
    void special(QString relative) { m_files.addSpecialEntry(std::move(relative)); }
    void keepsSomethingAside() { m_files.addFolderKeepingSomethingAside(m_folder); }

    // What a helper listed, as if this visitor had been there.
    void takeOver(FolderListing listing)
    {
        if (listing.error)
            std::rethrow_exception(listing.error);
        for (const auto& [relative, metadata] : listing.files)
            file(relative, metadata);
        for (QString& subfolder : listing.folders)
            folder(std::move(subfolder));
        for (ScannedFiles::Unreadable& entry : listing.unreadable)
            unreadable(std::move(entry));
        for (QString& relative : listing.temporaries)
            temporary(std::move(relative));
        for (QString& relative : listing.specialEntries)
            special(std::move(relative));
        if (listing.keepsSomethingAside)
            keepsSomethingAside();
    }

private:
    ScannedFiles& m_files;
    QStringList& m_subfolders;
    const QString& m_folder;
};

// Keeps what a folder holds for the scan that takes it over later.
class FolderScanner::IntoListing {
public:
    explicit IntoListing(FolderListing& listing) : m_listing(listing) {}
    void file(const QString& relative, const FileMetadata& metadata) { m_listing.files.emplace_back(relative, metadata); }
    void folder(QString relative) { m_listing.folders.append(std::move(relative)); }
    void unreadable(ScannedFiles::Unreadable entry) { m_listing.unreadable.append(std::move(entry)); }
    void temporary(QString relative) { m_listing.temporaries.append(std::move(relative)); }
    void special(QString relative) { m_listing.specialEntries.append(std::move(relative)); }
    void keepsSomethingAside() { m_listing.keepsSomethingAside = true; }

private:
    FolderListing& m_listing;
};

template <typename Visitor>
void FolderScanner::listFolder(const QString& root, const QString& folder, Visitor& visitor) const
{
    const QChar separator = platform::separator();
    const auto relativeOf = [&](const QString& name) {
        return folder.isEmpty() ? name : QString(folder % separator % name);
    };
    const Listing listing = m_fileSystem.forEachEntry(root, folder, [&](const DirectoryEntry& entry) {
        const QString& name = entry.name();
        const EntryKind kind = entry.kind();
        if (kind == EntryKind::Directory ? isSkippedFolderName(name)
                                         : kind != EntryKind::File
                                               || (isSkippedFileName(name) && !isTemporaryFileName(name))) {
            visitor.keepsSomethingAside();
            // A link or special file under a name that is synced may stand
            // where the other side has a file: remembered, so that nothing
            // is written over it.
            if (kind == EntryKind::Other && !isSkippedFileName(name) && entry.nameIsExact())
                visitor.special(relativeOf(name));
            return;
        }
        if (!entry.nameIsExact()) {
            // A path built from this name would name another file (or
            // none): reported, never copied or deleted under a wrong name.
            visitor.unreadable({relativeOf(name), kind == EntryKind::Directory,
                                QStringLiteral("El nombre no es texto válido (UTF-8) y no se puede copiar sin "
                                               "alterarlo"),
                                true});
            return;
        }
        if (kind == EntryKind::Directory) {
            visitor.folder(relativeOf(name));
            return;
        }
        if (isTemporaryFileName(name)) {
            // Only the program's own leftovers go; a person's file that
            // merely has such a name is left out and kept.
            const StatusQuery query = entry.status();
            if (query.status && isOwnTemporary(*query.status))
                visitor.temporary(relativeOf(name));
            else
                visitor.keepsSomethingAside();
            return;
        }
        const StatusQuery query = entry.status();
        if (query.status) {
            const FileStatus& status = *query.status;
            FileMetadata metadata{status.size, status.modifiedUs, status.permissions, status.ownerId, status.groupId};
            const QString relative = relativeOf(name);
            if (m_securityAttributes)
                metadata.securityDigest =
                    SecurityAttributes::digestAt(*m_securityAttributes, platform::joinPath(root, relative));
            visitor.file(relative, metadata);
        }
        else if (query.unreadable())
            visitor.unreadable({relativeOf(name), false, query.reason});
        // Otherwise gone, or no longer a file, since the listing.
    });
    // A folder that vanished since its parent was listed is gone; one that
    // cannot be read is not empty.
    if (listing.outcome == Listing::Outcome::unreadable)
        visitor.unreadable({folder, true, listing.reason});
}

FolderScanner::FolderListing FolderScanner::recordFolder(const QString& root, const QString& folder) const
{
    FolderListing listing;
    try {
        IntoListing visitor(listing);
        listFolder(root, folder, visitor);
    } catch (...) {
        listing.error = std::current_exception();
    }
    return listing;
}

ScannedFiles FolderScanner::scan(const QString& root, const ProgressCallback& onProgress, SharedWalk* walk) const
{
    ScannedFiles files;
    std::vector<QString> stack;  // folders below the root, relative; empty for the root
    SharedWalk::State* shared = walk ? walk->m_state.get() : nullptr;
    if (shared) {
        const std::lock_guard lock(shared->mutex);
        shared->root = root;
        shared->stack.emplace_back();
        shared->started = true;
        shared->changed.notify_all();
    } else {
        stack.emplace_back();
    }
    // However the scan ends, a helper stops waiting for it.
    const auto ended = qScopeGuard([walk] {
        if (walk)
            walk->finish();
    });
    qint64 counter = 0;

    while (true) {
        QString folder;
        std::optional<FolderListing> listed;
        if (shared) {
            std::unique_lock lock(shared->mutex);
            if (shared->stack.empty())
                break;
            folder = std::move(shared->stack.back());
            shared->stack.pop_back();
            if (shared->taken.contains(folder)) {
                shared->changed.wait(lock, [&] { return shared->ready.contains(folder); });
                listed = shared->ready.take(folder);
            } else if (shared->helped) {
                shared->taken.insert(folder);
            }
        } else {
            if (stack.empty())
                break;
            folder = std::move(stack.back());
            stack.pop_back();
        }
        ++counter;
        if (counter % progressInterval == 0 && onProgress)
            onProgress(QStringLiteral("Explorando carpeta #%1: %2")
                           .arg(QString::number(counter), folder.isEmpty() ? root : platform::joinPath(root, folder)));

        QStringList subfolders;
        IntoResult visitor(files, subfolders, folder);
        if (listed)
            visitor.takeOver(std::move(*listed));
        else
            listFolder(root, folder, visitor);
        if (shared) {
            const std::lock_guard lock(shared->mutex);
            shared->files = files.size();
            shared->stack.insert(shared->stack.end(), subfolders.begin(), subfolders.end());
            shared->changed.notify_all();
        } else {
            stack.insert(stack.end(), std::make_move_iterator(subfolders.begin()),
                         std::make_move_iterator(subfolders.end()));
        }
    }
    return files;
}

void FolderScanner::help(SharedWalk& walk) const
{
    SharedWalk::State& shared = *walk.m_state;
    // Subfolders of the folders listed here, taken on first (the last listed
    // first, as the scan goes): they are what the scan reaches after them.
    std::vector<QString> below;
    std::unique_lock lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.started || shared.finished; });
    shared.helped = true;
    while (!shared.finished) {
        std::optional<QString> next;
        while (!below.empty() && !next) {
            QString folder = std::move(below.back());
            below.pop_back();
            if (!shared.taken.contains(folder))
                next = std::move(folder);
        }
        if (!next) {
            const auto free = std::find_if(shared.stack.begin(), shared.stack.end(),
                                           [&](const QString& folder) { return !shared.taken.contains(folder); });
            if (free != shared.stack.end())
                next = *free;
        }
        if (!next) {
            shared.changed.wait(lock);
            continue;
        }
        shared.taken.insert(*next);
        const QString root = shared.root;
        lock.unlock();
        FolderListing listing = recordFolder(root, *next);
        lock.lock();
        below.insert(below.end(), listing.folders.begin(), listing.folders.end());
        shared.ready.insert(*next, std::move(listing));
        shared.changed.notify_all();
    }
}

}  // namespace corvane
