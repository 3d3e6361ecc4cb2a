/*
 * Holds the files list in memory, reads it from disk on first use and rewrites it after a change.
 * Each method that works on the list takes the mutex and then calls loadIfNeeded(); the private
 * helpers take no lock and count on the caller holding it. Removal first takes the entry out, then
 * asks the remaining entries whether its file and thumbnail are still needed.
 */
#include "Classes/filesharing/filesdb.h"

#include "Classes/filesharing/digest.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/atomicfile.h"

#include <QFile>

MCFilesDb::MCFilesDb(QString path) : path_(std::move(path)) {}

void MCFilesDb::loadIfNeeded() const {
    if (loaded_) {
        return;
    }
    // Set before the read, so a file that cannot be decoded is not tried again; the list then
    // stays empty.
    loaded_ = true;
    platform::AtomicFile::load(path_, [this](const QByteArray& bytes) {
        const auto infos = msginfo::decode(bytes);
        if (!infos) {
            return false;
        }
        for (const msginfo::Info& info : *infos) {
            entries_.append(MCCachedFileInfo::fromMap(info));
        }
        return true;
    });
}

bool MCFilesDb::saveWithoutLock() {
    QList<msginfo::Info> infos;
    infos.reserve(entries_.size());
    for (const MCCachedFileInfo& entry : std::as_const(entries_)) {
        infos.append(entry.toMap());
    }
    lastSave_ = platform::AtomicFile::write(path_, msginfo::encode(infos));
    return lastSave_;
}

void MCFilesDb::saveCachedFileInfoForMsg(const MCMsg& message) {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (MCCachedFileInfo& entry : entries_) {
        if (entry.matches(message.localId())) {
            entry.updateWithMsg(message);
            saveWithoutLock();
            return;
        }
    }
    if (auto entry = MCCachedFileInfo::initWithMsg(message)) {
        entries_.append(*entry);
        saveWithoutLock();
    }
}

// The caller saves afterwards. With two entries named "a.jpg", removing the first leaves the file
// on disk and removing the second deletes it; the thumbnail key is judged on its own in the same
// way.
void MCFilesDb::removeEntryAt(qsizetype index) {
    const MCCachedFileInfo entry = entries_.takeAt(index);
    const auto stillUsed = [this](auto same) {
        return std::any_of(entries_.cbegin(), entries_.cend(), same);
    };
    if (!entry.fileName.isEmpty() &&
        !stillUsed([&](const MCCachedFileInfo& other) { return other.fileName == entry.fileName; })) {
        // For an unfinished incoming file this can be the partial download, which then goes too.
        const QString path = entry.filePath();
        if (fileinfo::isFile(path)) {
            QFile::remove(path);
        }
    }
    if (!entry.thumbnailCacheId.isEmpty() && !stillUsed([&](const MCCachedFileInfo& other) {
            return other.thumbnailCacheId == entry.thumbnailCacheId;
        })) {
        MCThumbnailCache::removeKey(entry.thumbnailCacheId);
    }
}

void MCFilesDb::removeFileForMsgLocalId(std::uint64_t localId) {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].matches(localId)) {
            removeEntryAt(i);
            saveWithoutLock();
            return;
        }
    }
}

void MCFilesDb::removeFilesForBuddyPid(const QString& pid) {
    if (pid.isEmpty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    bool removed = false;
    // Runs backwards because removeEntryAt() shifts the entries behind the index; one save covers
    // all removals.
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        if (entries_[i].peerBuddyId == pid) {
            removeEntryAt(i);
            removed = true;
        }
    }
    if (removed) {
        saveWithoutLock();
    }
}

QList<MCCachedFileInfo> MCFilesDb::entries() const {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
    return entries_;
}

bool MCFilesDb::lastSaveSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastSave_;
}
