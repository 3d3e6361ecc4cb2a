// Makes UVO profiles. The profiles manager owns it; registerVavProfilesFactory() tells the manager how to
// build it (the app's start-up calls it once). Any thread.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"

#include <memory>
#include <mutex>

class IAvatarDownloader;

class VAVProfilesFactory final : public IIMProfilesFactory {
public:
    VAVProfilesFactory();
    ~VAVProfilesFactory() override;
    QMString protocolName() const override { return ProtocolType::kVav; }
    // A new profile; the first one also brings the UVO avatar downloader, on the calling thread.
    IIMProfile* createProfile() override;
    // An IAvatarDownloader*, or null before the first profile.
    void* avatarDownloader() override;

private:
    std::mutex lock_;
    std::unique_ptr<IAvatarDownloader> downloader_;
};

// Lets IMProfilesManager make the UVO factory on first use, and the KVIM factory its avatar downloader.
void registerVavProfilesFactory();
