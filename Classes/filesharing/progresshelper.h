// The progress of every transfer, per file message: the highest byte count so far and the total, kept
// in "FilesharingProgress.plist" so that a chat shows it also after a restart, and never going back while
// the entry lives. Written whole and atomically after every change. Thread-safe.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <mutex>

class MCMsg;

class MCFileSharingProgressHelper {
public:
    // The shared store over the app's Documents folder.
    static MCFileSharingProgressHelper& defaultHelper();
    explicit MCFileSharingProgressHelper(QString path);

    void setProgressForMessage(const MCMsg* message, std::uint64_t amount, std::uint64_t total);
    std::uint64_t amountForMessage(const MCMsg* message) const;
    std::uint64_t totalForMessage(const MCMsg* message) const;
    bool hasProgressForMessage(const MCMsg* message) const;
    void removeProgressForMessage(const MCMsg& message);
    void clearStorage();
    QString filePath() const { return path_; }

private:
    struct Entry {
        std::uint64_t amount = 0;
        std::uint64_t total = 0;
    };
    void load();
    void save();

    const QString path_;
    mutable std::recursive_mutex mutex_;
    QHash<QString, Entry> entries_;
    std::int64_t lastSaveMs_ = 0;
    static constexpr std::int64_t kSaveIntervalMs = 1000;
};
