// At a restart, the typed texts whose outcome an earlier run left unsaid: rows still new (state 0) from
// an earlier run, which would otherwise say "sending" for good. Once the account's list is back, each
// gets the outcome its account can tell, once, through the message queue:
// - a KVIM text whose saved copy waits to be sent again is left to it, and its answer reaches the row
//   even while the row's info is still in the queue;
// - one the server answered gets that answer (delivered, or failed), as if it had come in that run;
// - one whose packet left without an answer is shown sent: it may have reached its peer;
// - one that never reached the network, and any UVO text (that session keeps no saved sends, so nothing
//   tells whether it left), is marked failed, so that its chat offers to send it again.
// The same holds for a KVIM photo's or video's link: its row says "sent" on disk before the account takes
// the link and keeps the result "handed over" until the network answers. None is sent by itself, so
// nothing reaches its peer twice. The candidates are taken when the engine starts, before this run
// writes a row; the accounts' cores report their saved texts on their own thread. Main thread otherwise.
#pragma once

#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/messages/store/messagedatabase.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <cstdint>
#include <mutex>

class KVUnsentTexts {
public:
    // The new outgoing texts and handed-over links of the store and of the queue's files, as the last run
    // left them.
    KVUnsentTexts(const MessageDatabase* store, const QList<QVariantMap>& queued);

    // What a KVIM account's core restored: its texts waiting to be sent, those that left and those the
    // server answered, with the answer (0: delivered) (any thread).
    void noteRestored(const QList<quint64>& waiting, const QList<quint64>& left,
                      const QList<QPair<quint64, quint32>>& answered = {});
    // Once the account ("login|mmp" or "uid|vav") has its list back, which for KVIM comes with its saved
    // texts: its texts and links of earlier runs get their outcome through the queue, once a run. How
    // many were marked failed.
    int settle(const QString& accountKey);
    // The server's answer to a text of an earlier run that its KVIM account sent again, when the text's
    // row could not be found yet (its info still in the queue): the answer follows it through the queue.
    // False when no such text is known.
    bool answer(std::uint64_t reference, quint32 status);

private:
    struct Candidate {
        QString pid;
        std::int32_t type = 0;
        bool link = false; // a file message's link rather than a typed text
    };
    static void update(std::uint64_t id, const Candidate& text, MCMsgState state, std::int32_t result);

    QHash<std::uint64_t, Candidate> candidates_;
    // Settled as waiting: their account sends them again and reports the answer.
    QHash<std::uint64_t, Candidate> resent_;
    QSet<QString> done_;
    mutable std::mutex mutex_;
    // What the KVIM cores told, by reference.
    QSet<std::uint64_t> waiting_;
    QSet<std::uint64_t> left_;
    QHash<std::uint64_t, quint32> answered_;
};
