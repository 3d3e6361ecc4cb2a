// The profile library's stored files: the bytes are read as a contact-list file, as a login's settings
// and as a node's stored form. Nothing may crash, hang or grow without bound; a damaged file reads as
// nothing or as what it held before the damage.
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    IMProfilesManager::setStorageDirectory(dir.path());
    QMThreadsPool::instance()->currentThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MMPProfile profile(IMProfilesManager::instance()->mmpFactory(),
                       QMThreadsPool::instance()->currentThread());
    profile.setLoginData(QStringLiteral("fuzz@example.test"), {});
    profile.captureContactList();
    profile.contactListFromBytes(bytes);
    profile.mergeChangesAndReleaseContactList();
    profile.settingsFromBytes(bytes);

    IMContactHandle node = profile.createContact();
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&node);
        objectFromByteArray(*c.object(), bytes);
    }
    // What was read must write out again.
    profile.contactListToBytes();
    return 0;
}
