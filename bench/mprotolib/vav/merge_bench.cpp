// Merging a UVO buddy list into a profile's tree: a first list, then the same list again (the steady
// state of every session start), at 500 and 5,000 buddies in 20 groups.
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "mprotolib/vav/vavtransport.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Merges a generated buddy list into a profile whose transport does no network work: it hands out
// rising call numbers and drops the completion callback, so no reply ever arrives. One merge fills
// the tree before the timed loop, which then merges the same list again and runs the events this
// posted.
class SilentTransport final : public MPL::VAVTransport {
public:
    quint64 start(const Call&, Done) override { return ++next_; }
    void cancel(quint64) override {}

private:
    quint64 next_ = 0;
};

// The groups go in first because the buddies are then dealt out by index: with 20 groups, buddy 23
// lands in list[3], whose id is 4. groups must be above zero.
QList<MPL::VAVContactData> buddyList(int buddies, int groups) {
    QList<MPL::VAVContactData> list;
    for (int g = 0; g < groups; ++g) {
        MPL::VAVContactData group;
        group.isGroup = true;
        group.name = QStringLiteral("Group %1").arg(g);
        group.id = g + 1;
        list.append(group);
    }
    for (int b = 0; b < buddies; ++b) {
        MPL::VAVContactData buddy;
        buddy.yavId = QStringLiteral("buddy%1").arg(b);
        buddy.friendly = QStringLiteral("Buddy %1").arg(b);
        buddy.state = b % 3 == 0 ? QStringLiteral("online") : QStringLiteral("offline");
        buddy.statusMsg = QStringLiteral("status %1").arg(b);
        list[b % groups].buddies.append(buddy);
    }
    return list;
}

void BM_MergeBuddyList(benchmark::State& state) {
    // The library calls this function several times, but a process may have only one
    // QCoreApplication, hence the statics. It keeps references to argc and argv, which must live
    // as long as it does.
    static int argc = 1;
    static char name[] = "vav_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    VAVProfilesFactory factory;
    VAVProfile profile(&factory, QMThreadsPool::instance()->currentThread(),
                       [] { return std::make_unique<SilentTransport>(); });
    profile.setLoginData(QStringLiteral("bench"), QStringLiteral("pass"));
    const QList<MPL::VAVContactData> list = buddyList(int(state.range(0)), 20);
    profile.mergeContactList(list);
    for (auto _ : state) {
        profile.mergeContactList(list);
        // Handled inside the timed part, so posted events count towards a merge and do not pile
        // up.
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    IMProfilesManager::setStorageDirectory({});
}
BENCHMARK(BM_MergeBuddyList)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
