// Makes UVO profiles. The profiles manager owns it; registerVavProfilesFactory() tells the manager how to
// build it (the app's start-up calls it once). Any thread.
#pragma once

#include "mprotolib/improfileslib/iimprofile.h"

class VAVProfilesFactory final : public IIMProfilesFactory {
public:
    QMString protocolName() const override { return ProtocolType::kVav; }
    IIMProfile* createProfile() override;
    void* avatarDownloader() override { return nullptr; }
};

// Lets IMProfilesManager make the UVO factory on first use.
void registerVavProfilesFactory();
