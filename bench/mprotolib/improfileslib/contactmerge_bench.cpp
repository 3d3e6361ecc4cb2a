// Merging a received KVIM contact list into a profile that already holds it: the cost of one list, as
// the KVIM adapter applies it (snapshot, entries, then sweep, change set and old cards), for lists of
// growing size.
// The cost should grow with the list, not faster.
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

constexpr int kGroups = 10;

IMContactHandle node(MMPProfile& profile, const QString& email, const QString& name, quint32 kvimFlags,
                     int groupId) {
    IMContactHandle t = profile.createContact();
    IMContactHandle::SafeAccessAs<MMPContact> c(&t);
    c->setEmail(email);
    c->setDisplayName(name);
    c->setKvimFlags(kvimFlags);
    c->setGroupId(groupId);
    c->setStatus(1);
    return t;
}

// One complete list, applied the way the adapter does it. Every `moveEvery`th contact (every contact
// for 1) moves one group on at each turn, so each merge has moves to report.
void receiveList(MMPProfile& profile, int contacts, int shift, int moveEvery) {
    profile.captureContactList();
    profile.beginContactList();
    QList<IMContactHandle> groups;
    for (int g = 0; g < kGroups; ++g)
        groups.append(profile.findOrCreateGroup(
            node(profile, {}, QStringLiteral("Группа %1").arg(g), 0x2 | (quint32(g) << 24), g)));
    IMContactHandle entry = profile.createContact();
    for (int i = 0; i < contacts; ++i) {
        const int g = (i + (i % moveEvery == 0 ? shift : 0)) % kGroups;
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&entry);
            c->setEmail(QStringLiteral("user%1@example.test").arg(i));
            c->setDisplayName(QStringLiteral("Пользователь %1").arg(i));
            c->setGroupId(g);
            c->setStatus(i % 3 ? 1 : 0);
        }
        profile.applyContactListEntry(entry, groups[g]);
    }
    // The sweep, the change set and the contacts whose cards are old (here every one of them).
    IMContactHandleList stale;
    profile.finishContactList(true, &stale);
    benchmark::DoNotOptimize(stale.size());
}

// One timed merge, apart from the first list that fills the profile (a profiler can then count the
// merges alone).
[[gnu::noinline]] void mergeAgain(MMPProfile& profile, int contacts, int shift, int moveEvery) {
    receiveList(profile, contacts, shift, moveEvery);
}

void merge(benchmark::State& state, int moveEvery) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    MMPProfile profile(IMProfilesManager::instance()->mmpFactory(),
                       QMThreadsPool::instance()->currentThread());
    profile.setLoginData(QStringLiteral("bench@example.test"), {});
    const int contacts = int(state.range(0));
    receiveList(profile, contacts, 0, moveEvery);
    // A list comes once the app has taken the previous one's change set, as between two sign-ins: a
    // change set still held shares the groups' children, and the next merge would copy them.
    auto deliverChanges = [] {
        QMThreadsPool::instance()->serializerThread()->flush();
        QCoreApplication::processEvents();
    };
    deliverChanges();
    int shift = 0;
    for (auto _ : state) {
        mergeAgain(profile, contacts, ++shift, moveEvery);
        state.PauseTiming();
        deliverChanges();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * contacts);
    // Let the posted change sets go.
    QMThreadsPool::instance()->serializerThread()->flush();
    QCoreApplication::processEvents();
}

// The list again with one contact in fifty moved: the usual reload after a reconnection.
void MergeContactList(benchmark::State& state) {
    merge(state, 50);
}

// Every contact changes its group: the worst case for the change set.
void MergeContactListAllMoved(benchmark::State& state) {
    merge(state, 1);
}

} // namespace

BENCHMARK(MergeContactList)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeContactListAllMoved)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QMThreadsPool::instance()->currentThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QMThreadsPool::instance()->shutdown();
    return 0;
}
