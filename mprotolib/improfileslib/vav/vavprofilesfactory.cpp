#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"

IIMProfile* VAVProfilesFactory::createProfile() {
    return new VAVProfile(this);
}

void registerVavProfilesFactory() {
    IMProfilesManager::setVavFactoryMaker([] { return new VAVProfilesFactory(); });
}
