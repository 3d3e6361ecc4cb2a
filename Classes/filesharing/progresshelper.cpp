#include "Classes/filesharing/progresshelper.h"

#include "Classes/filesharing/filerecords.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/clock.h"

MCFileSharingProgressHelper& MCFileSharingProgressHelper::defaultHelper() {
    static MCFileSharingProgressHelper helper(
        platform::AppFolders::documentsPath(QStringLiteral("FilesharingProgress.plist")));
    return helper;
}

MCFileSharingProgressHelper::MCFileSharingProgressHelper(QString path) : path_(std::move(path)) {
    load();
}

void MCFileSharingProgressHelper::load() {
    std::lock_guard lock(mutex_);
    platform::AtomicFile::load(path_, [this](const QByteArray& bytes) {
        const auto infos = msginfo::decode(bytes);
        if (!infos || infos->size() != 1) {
            return false;
        }
        const QVariantMap all = infos->first();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QVariantMap entry = it.value().toMap();
            entries_.insert(it.key(), Entry{entry.value(QStringLiteral("amount")).toULongLong(),
                                            entry.value(QStringLiteral("total")).toULongLong()});
        }
        return true;
    });
}

void MCFileSharingProgressHelper::save() {
    QVariantMap all;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        all.insert(it.key(), QVariantMap{{QStringLiteral("amount"), quint64(it->amount)},
                                         {QStringLiteral("total"), quint64(it->total)}});
    }
    // Replaced atomically: the old file stays whole until the new one is complete.
    platform::AtomicFile::write(path_, msginfo::encode({all}));
}

void MCFileSharingProgressHelper::setProgressForMessage(const MCMsg* message, std::uint64_t amount,
                                                        std::uint64_t total) {
    if (!message) {
        return;
    }
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[filerecords::keyForMessage(*message)];
    const Entry before = entry;
    entry.total = std::max(entry.total, total);
    entry.amount = std::min(std::max(entry.amount, amount), entry.total);
    // Every change is kept in memory; the file is written when the total changes, the transfer ends or a
    // second has passed since the last write, so a fast transfer does not sync the disk for each piece
    // (after a kill the shown amount is at most a second behind, and the transfer goes on from there).
    const std::int64_t now = platform::Clock::instance().monotonicMs();
    if (entry.total != before.total ||
        (entry.amount != before.amount &&
         (entry.amount == entry.total || now - lastSaveMs_ >= kSaveIntervalMs))) {
        lastSaveMs_ = now;
        save();
    }
}

std::uint64_t MCFileSharingProgressHelper::amountForMessage(const MCMsg* message) const {
    if (!message) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return entries_.value(filerecords::keyForMessage(*message)).amount;
}

std::uint64_t MCFileSharingProgressHelper::totalForMessage(const MCMsg* message) const {
    if (!message) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return entries_.value(filerecords::keyForMessage(*message)).total;
}

bool MCFileSharingProgressHelper::hasProgressForMessage(const MCMsg* message) const {
    std::lock_guard lock(mutex_);
    return message && entries_.contains(filerecords::keyForMessage(*message));
}

void MCFileSharingProgressHelper::removeProgressForMessage(const MCMsg& message) {
    std::lock_guard lock(mutex_);
    if (entries_.remove(filerecords::keyForMessage(message)) > 0) {
        save();
    }
}

void MCFileSharingProgressHelper::clearStorage() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    save();
}
