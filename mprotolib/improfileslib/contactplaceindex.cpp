#include "mprotolib/improfileslib/contactplaceindex.h"

#include <QHashFunctions>

ContactPlaceIndex::Key::Key(const QMString& uid) : hash(qHash(uid, QHashSeed::globalSeed())) {}

void ContactPlaceIndex::forget(const QMString& uid, const IIMContact* group) {
    const auto it = places_.constFind(Key(uid));
    if (it != places_.cend() && it.value() == group)
        places_.erase(it);
}
