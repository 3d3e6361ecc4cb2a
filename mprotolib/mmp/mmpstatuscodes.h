// The user status codes of the KVIM network and their wire forms: the number and the status name
// ("uri") that travel in status packets and contact lists. Pure functions, usable from any thread.
#pragma once

#include <QString>
#include <cstdint>

namespace MPL {

// Codes 0..5 have names of their own; 6..53 are the extended statuses (moods).
enum class MMPStatusCode : std::uint32_t {
    Offline = 0,
    Online = 1,
    Away = 2,
    DoNotDisturb = 3,
    Invisible = 4,
    FreeForChat = 5,
    FirstExtended = 6,
    LastExtended = 53,
};

// The wire number N of an extended status code; 0 for codes without an entry.
std::uint32_t statusToWireNumber(std::uint32_t code);
// The code of a wire number: every N of the extended table maps back, N 0..2 map to themselves, N 3 to
// invisible, anything else to online.
std::uint32_t statusFromWireNumber(std::uint32_t n);

// The status name sent for a code in a status change: "status_online", "status_dnd", "status_22"...
QString statusNameForCode(std::uint32_t code);

// Applies a status name to `status`: a name that does not start with "status_" leaves it unchanged.
// Some servers still send "status_away" although the table of names has no entry for it, so it is
// read as away rather than as an unknown (online) mood.
void statusFromUri(const QString& uri, std::uint32_t& status);

// The wire status word and the name code of a status change packet: invisible travels as 0x80000001
// with the name of online; every status above away other than invisible travels as 4 with its own name.
struct MMPWireStatus {
    std::uint32_t word;
    std::uint32_t nameCode;
};
MMPWireStatus wireStatusForCode(std::uint32_t code);

// Voice and video capability of a contact from its status and client feature bits (contact lists and
// status changes share the rule). UVO users reached through the gateway have neither.
struct MMPCallCapability {
    bool voice = false;
    bool video = false;
};
MMPCallCapability callCapability(std::uint32_t status, std::uint32_t features, const QString& email);

} // namespace MPL
