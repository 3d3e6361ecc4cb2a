// Makes UVO profiles and the two stand-alone UVO service clients (sign-in by phone number, account
// replacement), and keeps the avatar downloader the UVO profiles share. The profiles manager owns the
// one factory; registerVavProfilesFactory() tells the manager how to build it (the app's start-up calls
// it once). Any thread.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"

#include <memory>
#include <mutex>

class IAvatarDownloader;
class VAVPhoneRegistration;
class VAVReplaceAccount;

// What the UVO factory makes beside profiles; each client belongs to its caller.
class IWIMProfilesFactory : public IIMProfilesFactory {
public:
    virtual std::unique_ptr<VAVPhoneRegistration> createPhoneRegistration() = 0;
    virtual std::unique_ptr<VAVReplaceAccount> createReplaceAccount() = 0;
};

class VAVProfilesFactory final : public IWIMProfilesFactory {
public:
    VAVProfilesFactory();
    ~VAVProfilesFactory() override;
    // The profiles manager's UVO factory, made (and the factories registered) on the first call.
    static VAVProfilesFactory* instance();
    QMString protocolName() const override { return ProtocolType::kVav; }
    // A new profile; the first one also brings the UVO avatar downloader, on the calling thread.
    IIMProfile* createProfile() override;
    // An IAvatarDownloader*, or null before the first profile.
    void* avatarDownloader() override;
    std::unique_ptr<VAVPhoneRegistration> createPhoneRegistration() override;
    std::unique_ptr<VAVReplaceAccount> createReplaceAccount() override;

private:
    std::mutex lock_;
    std::unique_ptr<IAvatarDownloader> downloader_;
};

// Lets IMProfilesManager make the UVO factory on first use, and the KVIM factory its avatar downloader.
void registerVavProfilesFactory();
