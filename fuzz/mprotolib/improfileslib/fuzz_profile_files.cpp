// The profile library's stored files: the bytes are read as a KVIM and a UVO contact-list file, as a login's
// settings and as a node's stored form. Nothing may crash, hang or grow without bound; a damaged file reads
// as nothing or as what it held before the damage.
#include "mprotolib/improfileslib/contactlistdiff.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    // Timers go to a clock that never runs them; each input's cancelled ones are dropped after it.
    static platform::FakeClockScope clock;
    IMProfilesManager::setStorageDirectory(dir.path());
    QMThreadsPool::instance()->currentThread();
    return 0;
}

namespace {

void readAll(const QByteArray& bytes) {
    MMPProfile profile(IMProfilesManager::instance()->mmpFactory(),
                       QMThreadsPool::instance()->currentThread());
    profile.setLoginData(QStringLiteral("fuzz@example.test"), {});
    if (profile.contactListFromBytes(bytes))
        diffContactTrees(ContactListSnapshot(), snapshotContactTree(profile.imGroups()));
    profile.settingsFromBytes(bytes);

    IMContactHandle node = profile.createContact();
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&node);
        objectFromByteArray(*c.object(), bytes);
    }
    // What was read must write out again.
    profile.contactListToBytes();

    // The same bytes as a UVO account's list.
    VAVProfile uvo(IMProfilesManager::instance()->vavFactory(), QMThreadsPool::instance()->currentThread());
    if (uvo.contactListFromBytes(bytes))
        diffContactTrees(ContactListSnapshot(), snapshotContactTree(uvo.imGroups()));
    uvo.contactListToBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readAll(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    static_cast<platform::FakeClock&>(platform::Clock::instance()).advance(0);
    QCoreApplication::processEvents();
    return 0;
}
