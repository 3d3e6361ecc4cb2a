// The process-wide owner of every profile of both networks, in the order they were made, with the two
// factories and the operations registry. It loads no account list: the app's accounts do that and ask
// it for profiles. Made on the main thread; its list is guarded, so lookups work from any thread.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"

#include <memory>
#include <mutex>

class IMOperationsManager;

class IMProfilesManager {
public:
    // The manager, made on first use.
    static IMProfilesManager* instance();
    static IMProfilesManager* sharedInstance() { return instance(); }
    static IMOperationsManager* operationsManagerInstance();

    // The UVO factory registers itself here when it is built (it lives in the UVO part of the library).
    static void setVavFactoryMaker(std::function<IIMProfilesFactory*()> maker);

    IMProfilesManager(const IMProfilesManager&) = delete;
    IMProfilesManager& operator=(const IMProfilesManager&) = delete;

    // A new profile of protocol "mmp" or "vav", appended to the list; null for another name.
    IIMProfile* createProfile(const QMString& protocolName);
    // Takes the profile out of the list and destroys it.
    void removeProfile(IIMProfile* profile);
    bool hasProfile(const IIMProfile* profile) const;
    QMList<IIMProfile*> profiles() const;

    IIMProfilesFactory* mmpFactory() const;
    IIMProfilesFactory* vavFactory() const;
    IIMProfilesFactory* factoryForProtocol(const QMString& protocolName) const;

    // Pids: "login|protocol" for a profile, "login|protocol|uid" for a contact.
    static QMString makeContactPid(const IIMProfile* profile, const QMString& uid);
    static QMString contactUidFromPid(const QMString& pid);
    static QMString protocolNameFromPid(const QMString& pid);
    // The profile whose login and protocol are the pid's first two parts (a contact pid is accepted).
    IIMProfile* profileByPid(const QMString& pid) const;
    IMContactHandle contactByPid(const QMString& pid) const;

    // Where the profile library keeps its files (the app's Documents folder unless set).
    static void setStorageDirectory(const QMString& path);
    static QMString storageDirectory();

    // Removes every profile (tests, shutdown).
    void clear();

private:
    IMProfilesManager();
    ~IMProfilesManager();

    mutable std::recursive_mutex mutex_;
    QMList<IIMProfile*> profiles_;
    std::unique_ptr<IIMProfilesFactory> mmpFactory_;
    IIMProfilesFactory* vavFactory_ = nullptr;
    std::unique_ptr<IMOperationsManager> operations_;
};
