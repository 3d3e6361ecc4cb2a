// A private message store, unread-counts file and contact directory for the chat model tests; the
// collection starts and ends with each test. Main thread.
#pragma once

#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/store/messagedatabase.h"

#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace convtest {

inline const QString kAccount = QStringLiteral("anna@example.test|mmp");
inline const QString kPid = QStringLiteral("anna@example.test|mmp|boris@example.test");
inline const QString kOtherPid = QStringLiteral("anna@example.test|mmp|vera@example.test");
inline const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Counts the notifications of one name posted on the main thread.
class Recorder {
public:
    explicit Recorder(const QString& name);
    int count() const { return int(posts.size()); }
    QList<platform::Notification> posts;

private:
    platform::Subscription subscription_;
};

class ConversationsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A contact of kAccount known to the directory.
    BuddyPtr addBuddy(const QString& pid, const QString& name = {});
    // Stores `n` incoming texts of a chat, one a second from kT0 (+ offset seconds); returns their ids.
    QList<std::uint64_t> storeTexts(const QString& pid, int n, int offsetSeconds = 0);
    std::optional<KVConversationModel> row(const QString& pid) const {
        return store->read().conversation(pid);
    }
    void putRow(const KVConversationModel& row);
    void restartCounters();

    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<KVMessageManager> history;
    std::unique_ptr<MCConversationModelHelper> counters;
    QHash<QString, BuddyPtr> buddies;
    QStringList accounts{kAccount};
    std::uint64_t nextId = 1000;
};

} // namespace convtest
