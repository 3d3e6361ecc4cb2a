// History pages and the duplicate lookup (by archive id) in stores of 1,000 and 1,000,000 items: the cost
// of one query must not grow with the store, only with the page.
#include "Classes/messages/store/messagedatabase.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>
#include <map>

namespace {

constexpr int kChats = 5; // so that even the small store has full pages
const QDateTime kT0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

QString pid(int chat) {
    return QStringLiteral("me@example.test|mmp|peer%1@example.test").arg(chat);
}

// The directory is declared before the database so that it is destroyed after it: the files are
// removed only once the database object is gone.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<MessageDatabase> db;
};

// Builds the store for a row count on its first request and keeps it until the process ends, so
// both benchmarks, and repeated calls of one while the library settles its iteration count, share
// a store. They call this ahead of their timed loops, which keeps the filling out of the figures.
Store& storeOf(int rows) {
    static std::map<int, std::unique_ptr<Store>> stores;
    auto& slot = stores[rows];
    if (!slot) {
        slot = std::make_unique<Store>();
        slot->db = std::make_unique<MessageDatabase>(slot->dir.filePath(QStringLiteral("Tivra.sqlite")));
        slot->db->open();
        slot->db->write([&](MessageDatabase::Transaction& t) {
            for (int i = 1; i <= rows; ++i) {
                KVMessage m;
                m.localId = std::uint64_t(i);
                m.type = 100;
                m.time = kT0.addSecs(i);
                m.text = QStringLiteral("message text of ordinary length, number %1").arg(i);
                // Rows go round the chats in turn: with 1,000 rows each chat gets 200, and the 99
                // rows of chat 0 before row 500 more than fill a page of 50.
                m.peerBuddyPID = pid(i % kChats);
                m.archiveID = QString::number(0x1000000000ull + std::uint64_t(i), 16);
                if (!t.insert(m)) {
                    return false;
                }
            }
            return true;
        });
    }
    return *slot;
}

void historyPage(benchmark::State& state) {
    const int rows = int(state.range(0));
    MessageDatabase& db = *storeOf(rows).db;
    // A page from the middle of one chat's history.
    const int middle = rows / 2;
    const QDateTime time = kT0.addSecs(middle);
    qsizetype returned = 0;
    for (auto _ : state) {
        auto page = db.read().pageBefore(pid(middle % kChats), time, std::uint64_t(middle), 50);
        returned = page.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["rows"] = double(returned);
}

void duplicateLookup(benchmark::State& state) {
    const int rows = int(state.range(0));
    MessageDatabase& db = *storeOf(rows).db;
    int i = 1;
    for (auto _ : state) {
        const int id = 1 + (i++ * 7919) % rows;
        // The pid and the hex id repeat the formulas in storeOf, so that id 7 asks chat 2 for
        // "1000000007"; a change to one needs the same change in the other.
        auto found =
            db.read().localIdForArchiveId(pid(id % kChats), QString::number(0x1000000000ull + id, 16));
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(historyPage)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(duplicateLookup)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
