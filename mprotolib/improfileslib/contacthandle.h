// The shared, lock-guarded handle through which contacts and groups of every profile cross threads,
// and the named flag words of the contact tree. Any thread; a node is read and changed only under its
// handle's lock (SafeAccessAs).
#pragma once

#include "qmlib/combaselib/observers/improfileslibobservers.h"
#include "qmlib/combaselib/threads/mtsharedptr.h"
#include "qmlib/qm/qmtypes.h"

class IIMContact;
class IIMProfile;

// IMContactHandle, IMContactHandleList, IMChildrenByUid (group -> children by uid) and IMMessageHandle
// come with the core's events. A group's children by uid:
using IMContactHash = QMHash<QMString, IMContactHandle>;

// Calls visit(uid, child) for each child in `children`, asking for the memory of the children a few
// steps ahead first: a large group then does not wait for each child's block in turn. `visit` must not
// change `children` (walk a copy to change the group).
template <typename Visit>
void forEachChild(const IMContactHash& children, Visit&& visit) {
    constexpr int kAhead = 8;
    const auto end = children.cend();
    auto ahead = children.cbegin();
    auto hint = [&] {
        ahead.value().prefetch();
        __builtin_prefetch(ahead.key().constData());
        ++ahead;
    };
    for (int i = 0; i < kAhead && ahead != end; ++i)
        hint();
    for (auto it = children.cbegin(); it != end; ++it) {
        if (ahead != end)
            hint();
        visit(it.key(), it.value());
    }
}

// Bits of a node's flag word (IIMContact::addFlags and friends), shared by both networks. Where the two
// networks read a bit differently, both names are given.
namespace ContactFlags {
enum : quint32 {
    Group = 0x1,             // a group node: a listed or added group; the UVO not-in-list group
    ClearsInvisible = 0x2,   // removing this bit also removes Invisible
    Confirmed = 0x4,         // named by the contact list being merged
    Conference = 0x8,        // KVIM conference
    Phone = 0x10,            // KVIM phone contact; UVO SMS contact
    InfoQueued = 0x20,       // queued for a card request
    LocalGroup = 0x80,       // the not-in-list group: kept with its children by the sweep
    Temporary = 0x100,       // not in the server list
    AuthRequest = 0x200,     // the contact asks this account for authorization
    Invisible = 0x400,       // the user is invisible to the contact
    InfoRequested = 0x800,   // a card was requested once already
    AddedByAddress = 0x1000, // added while its display name was still its address
    AwaitingAuth = 0x2000,   // KVIM: the peer has not authorized the user yet
    StateUnknown = 0x2000,   // UVO: presence state "unknown"
    Changed = 0x4000,        // goes into the next change set
    AddedUser = 0x8000,      // the contact has added the user
    CameOnline = 0x10000,    // the last status change went from offline to a status
};
} // namespace ContactFlags

// Bits of a profile's flag word (IIMProfile::hasFlag).
namespace ProfileFlags {
enum : quint32 {
    ReceivingList = 0x1, // a contact list is being received
    ListReceived = 0x8,  // the contact list has been received from the server
};
} // namespace ProfileFlags
