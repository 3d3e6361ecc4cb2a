// STUN messages and requests: the wire form with its padding and error codes, RFC 3489 ids, the
// attributes skipped or refused, and the retransmission schedule on the fake clock.
#include "tests/support/testsupport.h"
#include "tests/voip/voiptest.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"
#include "voip/p2p/stun.h"
#include "voip/p2p/stunrequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace cricket;
using talk_base::ByteBuffer;
using tivra::test::waitUntil;

namespace {

// These tests check STUN messages byte by byte and the timing and matching of STUN requests. For
// messages, small helpers write one to bytes, read one back and build a bare header, so that a
// test can append handmade attributes and see what the reader accepts. For requests, a
// StunRequestManager works on its own thread: one test moves a fake clock and records when packets
// leave, the other feeds answers straight into the manager.
std::string bytesOf(const StunMessage& m) {
    ByteBuffer buf;
    m.Write(&buf);
    return std::string(buf.Data(), buf.Length());
}

// Succeeds only if the message parses and uses up the whole buffer, so bytes left over also count
// as failure.
bool readAll(const std::string& bytes, StunMessage* m) {
    ByteBuffer buf(bytes.data(), bytes.size());
    return m->Read(&buf) && buf.Length() == 0;
}

// Builds the 20 header bytes: 2 of type, 2 of length, 4 of cookie and 12 of id. The length is
// written as given and not measured, so a caller must state the size of what it appends and can
// also state a false one.
std::string header(uint16_t type, uint16_t length, bool cookie = true) {
    ByteBuffer b;
    b.WriteUInt16(type);
    b.WriteUInt16(length);
    if (cookie)
        b.WriteUInt32(kStunMagicCookie);
    else
        b.WriteString("LEGA");
    b.WriteString("abcdefghijkl");
    return std::string(b.Data(), b.Length());
}

} // namespace

TEST(StunMessage, PaddingErrorCodesAndRoundTrip) {
    StunMessage m;
    m.SetType(STUN_SEND_REQUEST);
    m.SetTransactionID("0123456789ab");
    m.AddAttribute(MakeByteStringAttribute(STUN_ATTR_DATA, "x"));
    m.AddAttribute(MakeErrorCodeAttribute(430, "STALE CREDENTIALS"));
    talk_base::SocketAddress dest(0x0A000001, 3478);
    m.AddAttribute(MakeAddressAttribute(STUN_ATTR_DESTINATION_ADDRESS, dest));
    // The 20-byte header is not counted. DATA takes 4 + 1 + 3 of padding = 8; the error takes a
    // 4-byte header and 4 + 17 = 21 bytes of value, padded to 24; the address takes 4 + 8 = 12.
    EXPECT_EQ(m.length(), 8 + 4 + 24 + 12);
    const std::string wire = bytesOf(m);
    // DATA "x" and three bytes of "p" padding.
    EXPECT_EQ(wire.substr(20, 8), std::string("\x00\x13\x00\x01xppp", 8));
    // 430 travels as class 1, number 0xAE.
    EXPECT_EQ(wire.substr(28, 8), std::string("\x00\x09\x00\x15\x00\x00\x01\xAE", 8));

    StunMessage back;
    ASSERT_TRUE(readAll(wire, &back));
    EXPECT_EQ(back.type(), STUN_SEND_REQUEST);
    EXPECT_EQ(back.transaction_id(), "0123456789ab");
    EXPECT_EQ(back.GetByteString(STUN_ATTR_DATA)->bytes(), "x");
    EXPECT_EQ(back.GetErrorCode()->code(), 430);
    EXPECT_EQ(back.GetErrorCode()->reason(), "STALE CREDENTIALS");
    EXPECT_EQ(back.GetAddress(STUN_ATTR_DESTINATION_ADDRESS)->ip(), 0x0A000001u);
    EXPECT_EQ(bytesOf(back), wire);
}

TEST(StunMessage, ErrorCodesFromServersInTheStandardFormReadAsTheirCodes) {
    // The 32-bit word of the attribute as it arrives, and the code it stands for.
    struct Case {
        // The third byte of the word is the class and the last is the number. 0x041E is class 4,
        // number 30, so 4 * 100 + 30 = 430. 0x01AE has class 1 and is read as 1 * 256 + 174 = 430.
        uint32_t word;
        int code;
    } cases[] = {
        {0x041E, 430}, {0x0414, 420}, {0x0401, 401}, {0x0400, 400},
        {0x0500, 500}, {0x0300, 300}, {0x0663, 699},                // the standard form of servers
        {0x01AE, 430}, {0x01A4, 420}, {0x0190, 400}, {0x01F4, 500}, // this system's peers
    };
    for (const Case& c : cases) {
        ByteBuffer b;
        b.WriteUInt16(STUN_ATTR_ERROR_CODE);
        // The value is the 4-byte word and the reason "no"; "pp" is padding outside this length.
        // With the 4-byte attribute header that makes the 12 given to header().
        b.WriteUInt16(6);
        b.WriteUInt32(c.word);
        b.WriteString("nopp");
        StunMessage m;
        ASSERT_TRUE(readAll(header(STUN_BINDING_ERROR_RESPONSE, 12) + std::string(b.Data(), b.Length()), &m));
        ASSERT_NE(m.GetErrorCode(), nullptr);
        EXPECT_EQ(m.GetErrorCode()->code(), c.code) << std::hex << c.word;
        EXPECT_EQ(m.GetErrorCode()->reason(), "no");
    }
}

TEST(StunMessage, LegacyIdsXorAddressesAndUnknownAttributes) {
    // No cookie: a 16-byte id, written back without a cookie.
    StunMessage legacy;
    ASSERT_TRUE(readAll(header(STUN_BINDING_REQUEST, 0, false), &legacy));
    // The four bytes in the cookie's place are not the cookie, so they become the front of the id:
    // 4 + 12 = 16.
    EXPECT_EQ(legacy.transaction_id(), "LEGAabcdefghijkl");
    EXPECT_EQ(bytesOf(legacy), header(STUN_BINDING_REQUEST, 0, false));

    // An unknown attribute of length 5 is skipped with its padding; XOR-MAPPED-ADDRESS stands in for
    // MAPPED-ADDRESS.
    ByteBuffer b;
    b.WriteUInt16(0x7777);
    b.WriteUInt16(5);
    b.WriteString("12345ppp");
    b.WriteUInt16(STUN_ATTR_XOR_MAPPED_ADDRESS);
    b.WriteUInt16(8);
    b.WriteUInt8(0);
    b.WriteUInt8(1);
    // The port is XORed with the upper half of the cookie: 5000 is 0x1388, which travels as
    // 0x329A. The address is XORed with the whole cookie.
    b.WriteUInt16(uint16_t(5000 ^ 0x2112));
    b.WriteUInt32(0x7F000001 ^ kStunMagicCookie);
    StunMessage m;
    ASSERT_TRUE(
        readAll(header(STUN_BINDING_RESPONSE, uint16_t(b.Length())) + std::string(b.Data(), b.Length()), &m));
    // Only the address is kept; the unknown attribute leaves no entry.
    ASSERT_EQ(m.attributes().size(), 1u);
    ASSERT_NE(m.GetAddress(STUN_ATTR_MAPPED_ADDRESS), nullptr);
    EXPECT_EQ(m.GetAddress(STUN_ATTR_MAPPED_ADDRESS)->port(), 5000);
    EXPECT_EQ(m.GetAddress(STUN_ATTR_MAPPED_ADDRESS)->ip(), 0x7F000001u);
}

TEST(StunMessage, BrokenInputIsRefused) {
    // Builds a complete address attribute of 12 bytes in which only the family varies, so the same
    // bytes serve the refused case and the accepted one.
    auto addressWithFamily = [](uint8_t family) {
        ByteBuffer b;
        b.WriteUInt16(STUN_ATTR_MAPPED_ADDRESS);
        b.WriteUInt16(8);
        b.WriteUInt8(0);
        b.WriteUInt8(family);
        b.WriteUInt16(1);
        b.WriteUInt32(1);
        return std::string(b.Data(), b.Length());
    };
    // Each entry breaks one rule. The huge attribute, for example, sits in a message whose own
    // length of 8 is right, but claims 0xFFF0 bytes where 4 remain. The one cut short claims 4
    // bytes and has none.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"RTP-looking first byte", std::string("\x80\x01", 2) + header(1, 0).substr(2)},
        {"truncated header", header(1, 0).substr(0, 19)},
        {"length beyond the data", header(1, 8)},
        {"huge attribute length", header(1, 8) + std::string("\x00\x13\xFF\xF0xxxx", 8)},
        {"address family 2", header(1, 12) + addressWithFamily(2)},
        {"attribute cut short", header(1, 4) + std::string("\x00\x06\x00\x04", 4)},
    };
    for (const Case& c : cases) {
        StunMessage m;
        EXPECT_FALSE(readAll(c.bytes, &m)) << c.what;
    }
    StunMessage ok;
    EXPECT_TRUE(readAll(header(1, 12) + addressWithFamily(1), &ok));
    // A USERNAME whose length breaks its rule is skipped, not fatal.
    StunMessage odd;
    // The length 3 is not a multiple of four. The literal is split because a, b and c are hex
    // digits and would otherwise be taken into the \x03 escape.
    ASSERT_TRUE(readAll(header(1, 8) + std::string("\x00\x06\x00\x03"
                                                   "abcp",
                                                   8),
                        &odd));
    EXPECT_EQ(odd.GetByteString(STUN_ATTR_USERNAME), nullptr);
}

namespace {

// Reports its timeout through a flag it does not own, which must outlive the request. The flag is
// atomic because the request runs on the STUN thread while the test polls from its own.
class CountingRequest : public StunRequest {
public:
    explicit CountingRequest(std::atomic<bool>* timedOut) : timedOut_(timedOut) {}

protected:
    void Prepare(StunMessage* m) override { m->SetType(STUN_BINDING_REQUEST); }
    void OnTimeout() override { timedOut_->store(true); }

private:
    std::atomic<bool>* timedOut_;
};

// Records the clock's time at each send, which under the fake clock gives exact values to compare.
struct Sends : sigslot::has_slots {
    std::mutex mutex;
    std::vector<int64_t> at;
    void on(const void*, size_t, StunRequest*) {
        std::lock_guard<std::mutex> lock(mutex);
        at.push_back(talk_base::TimeMillis());
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return at.size();
    }
};

} // namespace

TEST(StunRequest, RetransmitsOnScheduleAndTimesOutAfterNineSends) {
    talk_base::FakeClock clock(0);
    // The fake clock is installed before the thread starts and removed after the inner block has
    // destroyed it, so the thread sees one clock for its whole life.
    talk_base::SetClock(&clock);
    {
        talk_base::Thread thread("stun");
        thread.Start();
        std::atomic<bool> timedOut{false};
        Sends sends;
        StunRequestManager* manager = nullptr;
        thread.Invoke([&] {
            // The manager is created, used and deleted on its thread. It is a raw pointer because
            // it has to live from this Invoke to the last one.
            manager = new StunRequestManager(&thread);
            manager->SignalSendPacket.connect(&sends, &Sends::on);
            manager->Send(new CountingRequest(&timedOut));
        });
        // Every gap in the schedule is a multiple of 50 ms, so these steps land exactly on each
        // due time. Draining before and after each step lets due work run before the clock moves
        // on; a coarser step would record sends late.
        for (int ms = 0; ms <= 9600 && !timedOut.load(); ms += 50) {
            voiptest::drain(thread);
            clock.AdvanceTime(50);
            voiptest::drain(thread);
        }
        EXPECT_TRUE(timedOut.load());
        // The gaps double from 100 to 1600 ms and then stay there. After the ninth send at 7900
        // one more gap of 1600 passes, which puts the timeout at 9500.
        EXPECT_EQ(sends.at, std::vector<int64_t>({0, 100, 300, 700, 1500, 3100, 4700, 6300, 7900}));
        EXPECT_EQ(clock.Millis(), 9500);
        thread.Invoke([&] {
            EXPECT_TRUE(manager->empty());
            delete manager;
        });
    }
    talk_base::SetClock(nullptr);
}

TEST(StunRequest, AnswersMatchByIdAndTypeOnly) {
    talk_base::Thread thread("stun");
    thread.Start();
    thread.Invoke([&] {
        std::atomic<bool> timedOut{false};
        StunRequestManager manager(&thread);
        auto* request = new CountingRequest(&timedOut);
        // The long delay keeps the request waiting unsent for the whole test, so only the answers
        // below can remove it.
        manager.SendDelayed(request, 60000);
        // The id is copied because it is still needed after the accepted answer has removed the
        // request.
        const std::string id = request->id();
        EXPECT_EQ(id.size(), 12u);
        StunMessage wrongType;
        // The id is right but the type does not answer a binding request, so the request must stay
        // in place.
        wrongType.SetType(STUN_ALLOCATE_RESPONSE);
        wrongType.SetTransactionID(id);
        EXPECT_FALSE(manager.CheckResponse(&wrongType));
        EXPECT_TRUE(manager.HasRequest(id));
        StunMessage answer;
        // An error response is an answer too and ends the request just as a success would.
        answer.SetType(STUN_BINDING_ERROR_RESPONSE);
        answer.SetTransactionID(id);
        const std::string bytes = bytesOf(answer);
        // 19 bytes are one short of a header. The refusal must leave the request waiting, or the
        // full answer on the next line would find nothing to match.
        EXPECT_FALSE(manager.CheckResponse(bytes.data(), 19));
        EXPECT_TRUE(manager.CheckResponse(bytes.data(), bytes.size()));
        EXPECT_FALSE(manager.HasRequest(id));
    });
}
