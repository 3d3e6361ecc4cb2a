// The server's flag word of a KVIM contact-list entry (MMPContact::kvimFlags), with the wire values.
// The top 8 bits of a contact's word hold its group index.
#pragma once

#include "qmlib/qm/qmtypes.h"

namespace KvimFlags {
enum : quint32 {
    Deleted = 0x1,    // a record carrying it is never merged; added by the remove commands
    GroupEntry = 0x2, // the entry is a group
    InvisibleTo = 0x4,
    VisibleTo = 0x8,
    Ignored = 0x10,
    Conference = 0x80,
    Phone = 0x100000,
    GroupIndexMask = 0xFF000000u,
};
constexpr int kGroupIndexShift = 24;
} // namespace KvimFlags

// The KVIM profile's own word of a contact (MMPContact::mmpFlags), apart from the server's word so that a
// modify never sends it.
namespace MmpFlags {
enum : quint32 {
    MembersReceived = 0x1,       // a conference's member list arrived
    RemovedFromConference = 0x2, // the user was taken out of the conference and not asked back since
};
} // namespace MmpFlags
