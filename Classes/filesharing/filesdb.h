// The local files list: one entry for every sent or received file message, tying it to its file and
// thumbnail, so that deleting a message or a chat's history deletes the files that no other message
// still uses. Kept in "sharedFilesInfo.plist", written whole (atomically) after every change; a damaged
// file is set aside and the list starts empty. Thread-safe (one mutex); the manager calls it from its
// own queue.
#pragma once

#include "Classes/filesharing/filerecords.h"

#include <QList>
#include <mutex>

class MCFilesDb {
public:
    explicit MCFilesDb(QString path);

    // Updates the entry of the message, or appends one; nothing for a message without a file record.
    void saveCachedFileInfoForMsg(const MCMsg& message);
    void removeFileForMsgLocalId(std::uint64_t localId);
    void removeFilesForBuddyPid(const QString& pid);

    QList<MCCachedFileInfo> entries() const;
    // False when the last save failed (the list in memory stays, and the next change saves again).
    bool lastSaveSucceeded() const;

private:
    void loadIfNeeded() const;
    void removeEntryAt(qsizetype index);
    bool saveWithoutLock();

    const QString path_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable QList<MCCachedFileInfo> entries_;
    bool lastSave_ = true;
};
