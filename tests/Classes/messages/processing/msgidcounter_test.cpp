#include "Classes/messages/processing/msgidcounter.h"
#include "platform/foundation/userdefaults.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(MessageIdCounterTest, StartsAtOneContinuesAfterRestartAndSkipsUsedIds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    std::uint64_t last = 0;
    {
        platform::UserDefaults defaults(path);
        KVMessageIdCounter counter(
            defaults, [](std::uint64_t id) { return id == 3; }, 4);
        EXPECT_EQ(counter.next(), 1u);
        EXPECT_EQ(counter.next(), 2u);
        EXPECT_EQ(counter.next(), 4u);
        last = counter.next();
    }
    platform::UserDefaults reopened(path); // as after a kill: only what was synchronised counts
    KVMessageIdCounter counter(reopened);
    EXPECT_GT(counter.next(), last);
}

// While the start holds the saves of the defaults, a reserved run is still on disk before its first id
// is handed out: a kill then must not let the next run hand out the same ids.
TEST(MessageIdCounterTest, AReservedRunIsOnDiskAlsoWhileSavesAreHeld) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    platform::UserDefaults defaults(path);
    defaults.holdSaves();
    KVMessageIdCounter counter(defaults, {}, 4);
    std::uint64_t last = 0;
    for (int i = 0; i < 6; ++i) {
        last = counter.next();
    }
    platform::UserDefaults afterAKill(path); // the file as it is now, with the first object still alive
    KVMessageIdCounter next(afterAKill);
    EXPECT_GT(next.next(), last);
}

TEST(MessageIdCounterTest, ThreadsNeverShareAnId) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath(QStringLiteral("preferences.dat")));
    KVMessageIdCounter counter(defaults, {}, 64);
    std::vector<std::vector<std::uint64_t>> ids(4);
    std::vector<std::thread> threads;
    for (auto& mine : ids) {
        threads.emplace_back([&counter, &mine] {
            for (int i = 0; i < 500; ++i) {
                mine.push_back(counter.next());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    QSet<std::uint64_t> all;
    for (const auto& mine : ids) {
        for (std::uint64_t id : mine) {
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), 2000);
}

} // namespace
