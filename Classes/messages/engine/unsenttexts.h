// At a restart, the typed texts that a kill caught between the write of their row and their account
// taking them: rows still new (state 0) from an earlier run that no saved text of their KVIM account
// names, neither as waiting to be sent nor as having left. Each is marked failed once, through the
// message queue, so that its chat offers to send it again; none is sent by itself, so a text never
// reaches its peer twice. The same holds for a photo's or video's link: its row says "sent" on disk
// before the account takes the link and keeps the result "handed over" until the network answers; such
// a row that no saved text names is marked failed, and one named as having left is plainly sent. The
// candidates are taken when the engine starts, before this run writes a row; the accounts' cores report
// their saved texts on their own thread. Main thread otherwise.
#pragma once

#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/store/messagedatabase.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <mutex>

class KVUnsentTexts {
public:
    // The new outgoing texts of the store and of the queue's files, as the last run left them.
    KVUnsentTexts(const MessageDatabase* store, const QList<QVariantMap>& queued);

    // What an account's core restored: its texts waiting to be sent and those that left (any thread).
    void noteRestored(const QList<quint64>& waiting, const QList<quint64>& left);
    // Once the saved texts of the account ("login|mmp") are back: its texts and links that never left are
    // marked failed through the queue, once a run. Their number.
    int failTextsThatNeverLeft(const QString& accountKey);

private:
    struct Candidate {
        QString pid;
        std::int32_t type = 0;
        bool link = false; // a file message's link rather than a typed text
    };
    QHash<std::uint64_t, Candidate> candidates_;
    QSet<QString> done_;
    mutable std::mutex mutex_;
    QSet<std::uint64_t> waiting_; // named by a saved text as waiting to be sent
    QSet<std::uint64_t> left_;    // named as having left
};
