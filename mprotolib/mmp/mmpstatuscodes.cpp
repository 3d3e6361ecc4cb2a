/*
 * Translates user status codes to and from their wire numbers and names, and derives call
 * capability from feature bits. One table, indexed by code minus 6, serves both directions:
 * statusToWireNumber indexes it and statusFromWireNumber searches it. The name functions build on
 * these two, so an edit of the table changes numbers and names together.
 */
#include "mprotolib/mmp/mmpstatuscodes.h"

#include <array>

namespace MPL {

namespace {

// Wire numbers of codes 6..53, in code order.
constexpr std::array<std::uint32_t, 48> kExtendedWireNumbers = {
    5,  18, 19, 7,  10, 47, 22, 26, 24, 27, 23, 4,  // 6..17
    9,  6,  21, 20, 17, 8,  15, 16, 28, 51, 52, 46, // 18..29
    12, 13, 11, 14, 48, 53, 29, 30, 32, 33, 40, 41, // 30..41
    34, 35, 36, 37, 38, 39, 42, 43, 49, 44, 45, 50, // 42..53
};

constexpr std::uint32_t kFirstExtended = static_cast<std::uint32_t>(MMPStatusCode::FirstExtended);
constexpr std::uint32_t kLastExtended = static_cast<std::uint32_t>(MMPStatusCode::LastExtended);

// Indexed directly by code, so the order must stay that of codes 0..5.
const char* const kBaseNames[] = {"status_offline", "status_online",    "status_away",
                                  "status_dnd",     "status_invisible", "status_chat"};

} // namespace

std::uint32_t statusToWireNumber(std::uint32_t code) {
    // Keeps the index within 0..47. Returning 0 is unambiguous because the table holds no 0.
    if (code < kFirstExtended || code > kLastExtended)
        return 0;
    return kExtendedWireNumbers[code - kFirstExtended];
}

std::uint32_t statusFromWireNumber(std::uint32_t n) {
    if (n <= 2)
        return n;
    if (n == 3)
        return static_cast<std::uint32_t>(MMPStatusCode::Invisible);
    // The position found gives the code: 22 sits at index 6, so it yields code 12. 25 and 31 are
    // not in the table and end as online.
    for (std::size_t i = 0; i < kExtendedWireNumbers.size(); ++i) {
        if (kExtendedWireNumbers[i] == n)
            return kFirstExtended + static_cast<std::uint32_t>(i);
    }
    return static_cast<std::uint32_t>(MMPStatusCode::Online);
}

QString statusNameForCode(std::uint32_t code) {
    if (code <= 5)
        return QString::fromLatin1(kBaseNames[code]);
    const std::uint32_t n = statusToWireNumber(code);
    // Code 12 becomes "status_22"; a code above 53 has number 0 and is named offline.
    if (n >= 1)
        return QStringLiteral("status_%1").arg(n);
    return QStringLiteral("status_offline");
}

void statusFromUri(const QString& uri, std::uint32_t& status) {
    if (!uri.startsWith(QLatin1String("status_")))
        return;
    if (uri == QLatin1String("status_offline"))
        status = 0;
    else if (uri == QLatin1String("status_online"))
        status = 1;
    else if (uri == QLatin1String("status_invisible"))
        status = 4;
    else if (uri == QLatin1String("status_dnd"))
        status = 3;
    else if (uri == QLatin1String("status_chat"))
        status = 5;
    else if (uri == QLatin1String("status_mobile"))
        status = 1;
    else if (uri == QLatin1String("status_away"))
        status = 2;
    else {
        bool ok = false;
        // Skips the seven characters of "status_". "status_22" gives code 12, while "status_0" and
        // a tail that is no valid number give online.
        const std::uint32_t n = uri.mid(7).toUInt(&ok);
        status = (ok && n != 0) ? statusFromWireNumber(n) : 1;
    }
}

MMPWireStatus wireStatusForCode(std::uint32_t code) {
    if (code < 3)
        return {code, code};
    if (code == static_cast<std::uint32_t>(MMPStatusCode::Invisible))
        return {0x80000001u, 1};
    return {4, code};
}

MMPCallCapability callCapability(std::uint32_t status, std::uint32_t features, const QString& email) {
    MMPCallCapability c;
    // Bit 0x4000 or 0x800 must be set before the other bits count: 0x80 alone gives nothing, 0x880
    // gives voice, 0x900 gives video, and 0x4000 alone already gives voice.
    if (status == 0 || (features & 0x4800u) == 0)
        return c;
    if (email.endsWith(QLatin1String("@uin.uvo")))
        return c;
    c.voice = (features & 0x4080u) != 0;
    c.video = (features & 0x100u) != 0;
    return c;
}

} // namespace MPL
