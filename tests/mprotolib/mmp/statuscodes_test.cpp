/*
 * Pins the status code tables as pure functions: codes to wire numbers and back, codes to the word
 * and name sent, names to codes, and the call features derived from a status, a feature mask and
 * an address. The tests share no state, so each can run alone.
 */
#include "mprotolib/mmp/mmpstatuscodes.h"

#include <gtest/gtest.h>

using namespace MPL;

TEST(MMPStatusCodes, WireNumbersRoundTripAndIrregularEntries) {
    // Codes 6 to 53 must each have a distinct wire number, or the trip back would give another
    // code; 17, for one, travels as 4.
    for (std::uint32_t code = 6; code <= 53; ++code)
        EXPECT_EQ(statusFromWireNumber(statusToWireNumber(code)), code) << code;
    EXPECT_EQ(statusToWireNumber(17), 4u);
    EXPECT_EQ(statusFromWireNumber(4), 17u);
    EXPECT_EQ(statusFromWireNumber(3), 4u);
    // Wire numbers 25 and 54 fall back to code 1, whereas codes without a wire number give 0.
    EXPECT_EQ(statusFromWireNumber(25), 1u);
    EXPECT_EQ(statusFromWireNumber(54), 1u);
    EXPECT_EQ(statusToWireNumber(5), 0u);
    EXPECT_EQ(statusToWireNumber(54), 0u);
}

TEST(MMPStatusCodes, StatusChangeWireForm) {
    struct Case {
        std::uint32_t code, word;
        const char* name;
    } cases[] = {
        {0, 0, "status_offline"}, {1, 1, "status_online"},           {2, 2, "status_away"},
        {3, 4, "status_dnd"},     {4, 0x80000001u, "status_online"}, {5, 4, "status_chat"},
        {12, 4, "status_22"},     {54, 4, "status_offline"},
    };
    for (const Case& c : cases) {
        const MMPWireStatus w = wireStatusForCode(c.code);
        EXPECT_EQ(w.word, c.word) << c.code;
        EXPECT_EQ(statusNameForCode(w.nameCode), QString::fromLatin1(c.name)) << c.code;
    }
}

TEST(MMPStatusCodes, StatusFromUri) {
    struct Case {
        const char* uri;
        std::uint32_t start, expected;
    } cases[] = {
        {"status_dnd", 1, 3},
        {"status_chat", 0, 5},
        {"status_mobile", 0, 1},
        {"status_away", 1, 2},
        {"status_22", 0, 12},
        {"status_x", 0, 1},
        {"status_0", 7, 1},
        {"other", 9, 9},
        {"", 0x80000001u, 0x80000001u},
        {"STATUS_DND", 1, 1},
        {"status_invisible", 0, 4},
    };
    for (const Case& c : cases) {
        // Input and output at once: "other" leaves 9 as it was, while "status_0" turns 7 into 1.
        std::uint32_t s = c.start;
        statusFromUri(QString::fromLatin1(c.uri), s);
        EXPECT_EQ(s, c.expected) << c.uri;
    }
}

TEST(MMPStatusCodes, CallCapability) {
    EXPECT_TRUE(callCapability(1, 0x4000, "a@x.test").voice);
    EXPECT_FALSE(callCapability(1, 0x4000, "a@x.test").video);
    EXPECT_FALSE(callCapability(1, 0x4000, "1@uin.uvo").voice);
    EXPECT_FALSE(callCapability(0, 0x4000, "a@x.test").voice);
    // Video needs one of the call feature bits as well, not 0x100 alone.
    EXPECT_FALSE(callCapability(1, 0x100, "a@x.test").video);
    // 0x4900 is 0x4000, 0x800 and 0x100 together.
    EXPECT_TRUE(callCapability(1, 0x4900, "a@x.test").video);
}
