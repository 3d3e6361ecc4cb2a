// Reading a stored KVIM contact list at start: the bytes of a list file of 2,000 contacts in 20 groups
// (with names, phones, status texts and a draft here and there, as a used account has them) turned
// back into the profile's tree, and the change set that announces the tree to the app.
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace {

constexpr int kGroups = 20;

QByteArray storedList(MMPProfile& profile, int contacts) {
    profile.captureContactList();
    QList<IMContactHandle> groups;
    IMContactHandle templ = profile.createContact();
    for (int g = 0; g < kGroups; ++g) {
        {
            IMContactHandle::SafeAccessAs<MMPContact> t(&templ);
            t->setDisplayName(QStringLiteral("Группа %1").arg(g));
            t->setKvimFlags(0x2 | (quint32(g) << 24));
            t->setGroupId(g);
        }
        groups.append(profile.findOrCreateGroup(templ));
    }
    for (int i = 0; i < contacts; ++i) {
        {
            IMContactHandle::SafeAccessAs<MMPContact> t(&templ);
            t->clear();
            t->setEmail(QStringLiteral("user%1@example.test").arg(i));
            t->setDisplayName(QStringLiteral("Пользователь %1").arg(i));
            t->setGroupId(i % kGroups);
            t->setId(20 + i);
            t->setStatus(1);
            t->setStatusTitle(QStringLiteral("На работе"));
            if (i % 4 == 0)
                t->setPhones(QStringLiteral("7900%1").arg(1000000 + i));
            t->setUserAgent(QStringLiteral("client=\"tivra\" version=\"1.0\""));
        }
        IMContactHandle c = profile.applyContactListEntry(templ, groups[i % kGroups]);
        IMContactHandle::SafeAccessAs<MMPContact> n(&c);
        n->setCardTime(1700000000 + i);
        if (i % 10 == 0)
            n->setLastEnteredTextToChat(QStringLiteral("Черновик сообщения"));
    }
    profile.mergeChangesAndReleaseContactList();
    return profile.contactListToBytes();
}

// A profile of the benchmark's KVIM account, in the storage folder set last.
std::unique_ptr<MMPProfile> benchProfile() {
    auto profile = std::make_unique<MMPProfile>(IMProfilesManager::instance()->mmpFactory(),
                                                QMThreadsPool::instance()->currentThread());
    profile->setLoginData(QStringLiteral("bench@example.test"), {});
    return profile;
}

// TIVRA_CONTACT_LIST=FILE: a real list file's bytes instead of the made-up tree (the file is only read).
// Nothing when the variable is not set; empty bytes, with the state told, when the file does not open.
std::optional<QByteArray> realListFile(benchmark::State& state) {
    const QByteArray file = qgetenv("TIVRA_CONTACT_LIST");
    if (file.isEmpty())
        return std::nullopt;
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the list file does not open");
        return QByteArray();
    }
    return f.readAll();
}

void LoadContactList(benchmark::State& state) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    const int contacts = int(state.range(0));
    QByteArray bytes;
    if (const std::optional<QByteArray> file = realListFile(state)) {
        if (file->isEmpty())
            return;
        bytes = *file;
    } else {
        bytes = storedList(*benchProfile(), contacts);
    }
    for (auto _ : state) {
        std::unique_ptr<MMPProfile> profile = benchProfile();
        // As the profile loads its file: in a capture, so the app hears of the whole tree at once.
        profile->captureContactList();
        if (!profile->contactListFromBytes(bytes))
            state.SkipWithError("the stored list did not read");
        profile->mergeChangesAndReleaseContactList();
        profile->stopTimers();
        // The profile saves its tree when it goes: not part of reading it.
        state.PauseTiming();
        profile.reset();
        QMThreadsPool::instance()->serializerThread()->flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * contacts);
    state.counters["file_bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(LoadContactList)->Arg(2000)->Unit(benchmark::kMillisecond);

namespace {

// What the app does when its window loses focus: the whole tree turned into the list file's bytes on
// the main thread, before the file is written.
void SaveContactList(benchmark::State& state) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    const int contacts = int(state.range(0));
    std::unique_ptr<MMPProfile> profile = benchProfile();
    QByteArray stored;
    // With TIVRA_CONTACT_LIST, the real list file's tree is saved.
    if (const std::optional<QByteArray> file = realListFile(state)) {
        if (file->isEmpty())
            return;
        if (!profile->contactListFromBytes(*file)) {
            state.SkipWithError("the list file does not read");
            return;
        }
        stored = profile->contactListToBytes();
    } else {
        stored = storedList(*profile, contacts);
    }
    QByteArray bytes;
    for (auto _ : state) {
        bytes = profile->contactListToBytes();
        benchmark::DoNotOptimize(bytes.data());
    }
    if (bytes != stored)
        state.SkipWithError("the saved bytes differ from the first save's");
    profile->stopTimers();
    state.SetItemsProcessed(state.iterations() * contacts);
    state.counters["file_bytes"] = double(bytes.size());
}

// The whole save that a loss of focus asks for, when nothing changed since the last one: the bytes made,
// and the file on disk compared with them (written only when they differ).
void ForceSaveUnchangedContactList(benchmark::State& state) {
    QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    std::unique_ptr<MMPProfile> profile = benchProfile();
    storedList(*profile, int(state.range(0)));
    if (!profile->forceSaveContactListNow())
        state.SkipWithError("the list was not saved");
    for (auto _ : state) {
        if (!profile->forceSaveContactListNow())
            state.SkipWithError("the list was not saved");
    }
    profile->stopTimers();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(SaveContactList)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(ForceSaveUnchangedContactList)->Arg(2000)->Unit(benchmark::kMillisecond);
