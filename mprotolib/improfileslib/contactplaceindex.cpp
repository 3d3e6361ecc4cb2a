#include "mprotolib/improfileslib/contactplaceindex.h"

#include <QHashFunctions>

ContactPlaceIndex::Key::Key(const QMString& text) : uid(text), hash(qHash(text, QHashSeed::globalSeed())) {}

void ContactPlaceIndex::place(const QMString& uid, const IIMContact* group) {
    places_.insert(Key(uid), group);
}

void ContactPlaceIndex::forget(const QMString& uid, const IIMContact* group) {
    const auto it = places_.constFind(Key(uid));
    if (it != places_.cend() && it.value() == group)
        places_.erase(it);
}
