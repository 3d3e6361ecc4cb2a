// Readers of received packets, fed straight to a session's parser (no connection), and the packets the
// session answers with, seen by a loopback peer where they matter.
#include "kvimtestsupport.h"
#include "mprotolib/mmp/mmpparser.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kvimtest;
using tivra::test::waitUntil;

namespace {

// Sends the bytes through the real assembler, so header parsing is covered along with the reader.
// No event loop is involved, and a test can check the recorder as soon as this returns.
void deliver(Session& s, quint32 type, const QByteArray& body, quint32 seq = 0) {
    MPL::MMPPacketAssembler a;
    a.receive(packet(type, body, seq), [&](const MPL::mmppacketfifo& p) {
        s.mmp->parser()->dispatch(p);
        return true;
    });
}

// Writes the twelve fields of the "uussuussssus" mask. Callers with a longer mask must append the
// remaining fields themselves.
Body contactRecord(quint32 flags, quint32 group, const QByteArray& address, const QString& nick,
                   quint32 status, const QByteArray& phones = {}, const QByteArray& uri = {}) {
    Body b;
    b.ul(flags).ul(group).lps(address);
    // Bit 0x200 tells the reader that the nickname is UTF-16; without it the name is written as
    // UTF-8.
    if (flags & 0x200)
        b.lps16(nick);
    else
        b.lps8(nick);
    b.ul(0).ul(status).lps(phones).lps(uri).lps16("").lps16("").ul(0).lps("");
    return b;
}

} // namespace

TEST(MMPReaders, ContactListFieldsGroupsAndLocalGroupEntries) {
    Session s;
    Body geo;
    geo.ul(1).lps("geo-point").raw(Body().ul(8 + 9).lps("55.75").lps("37.61"));
    Body list;
    list.ul(0).ul(3).lps("us").lps("uussuussssusuuuss?s");
    // Three groups: index 0 with a UTF-16 name, index 1 marked deleted by flag 0x1, and index 2
    // with a UTF-8 name.
    list.ul(0x200).lps16("Друзья").ul(0x1).lps("deleted").ul(0).lps("Work");
    list.raw(contactRecord(0x200, 0, "a@example.test", "Аня", 1, {}, "STATUS_DND"))
        .ul(0)
        .ul(0)
        .ul(0)
        .lps16("")
        .lps("")
        .block(Body().ul(geo.bytes().size()).raw(geo));
    list.raw(contactRecord(0, 2, "b@example.test", "Bob", 0x80000001, {}, "status_away"))
        .ul(0)
        .ul(0)
        .ul(0)
        .lps16("")
        .lps("")
        .lps("");
    // A contact of the deleted group is dropped; a phone contact there is kept for the phones group.
    list.raw(contactRecord(0, 1, "c@example.test", "C", 1)).ul(0).ul(0).ul(0).lps16("").lps("").lps("");
    // This contact has no address, so its email is made from the first of its two numbers:
    // "+7900@phone".
    list.raw(contactRecord(0x100000, 1, "", "Phone", 0, "+7900,+7901"))
        .ul(0)
        .ul(0)
        .ul(0)
        .lps16("")
        .lps("")
        .lps("");
    deliver(s, 0x1037, list);

    ASSERT_EQ(s.rec.groups.size(), 2);
    EXPECT_EQ(s.rec.groups[0].nickname, QStringLiteral("Друзья"));
    // The second reported group keeps index 2, its place in the packet, because contacts refer to
    // groups by that number.
    EXPECT_EQ(s.rec.groups[1].groupIndex, 2u);
    ASSERT_EQ(s.rec.contacts.size(), 3);
    const MPL::MMPContactData& a = s.rec.contacts[0];
    // Ids start at 20 and follow the position in the packet. The dropped contact still uses up 22,
    // so the phone contact gets 23.
    EXPECT_EQ(a.contactId, 20u);
    EXPECT_EQ(a.nickname, QStringLiteral("Аня"));
    EXPECT_EQ(a.statusUri, QStringLiteral("status_dnd"));
    // The status name wins over the number: the record says 1, but "status_dnd" makes it 3. The
    // name is also turned to lower case.
    EXPECT_EQ(a.status, 3u);
    EXPECT_DOUBLE_EQ(a.latitude, 55.75);
    EXPECT_DOUBLE_EQ(a.longitude, 37.61);
    const MPL::MMPContactData& b = s.rec.contacts[1];
    EXPECT_EQ(b.status, 2u); // away has a name of its own
    EXPECT_TRUE(b.invisibleBit);
    const MPL::MMPContactData& p = s.rec.contacts[2];
    EXPECT_EQ(p.contactId, 23u);
    EXPECT_EQ(p.email, QStringLiteral("+7900@phone"));
    EXPECT_FALSE(s.rec.lastPartTruncated);
    EXPECT_TRUE(s.rec.has("info 9"));
}

TEST(MMPReaders, ErrorAndTruncatedListsAreNotReportedAsComplete) {
    {
        Session s;
        // A first word other than 0 marks an error, so the rest is not read as a list, though
        // "info 9" is still reported.
        deliver(s, 0x1037, Body().ul(1).ul(2).lps("us"));
        // No empty list is reported: it would remove every contact.
        EXPECT_FALSE(s.rec.has("groups 0"));
        EXPECT_EQ(s.rec.count("part"), 0);
        EXPECT_TRUE(s.rec.has("info 9"));
    }
    {
        Session s;
        Body list;
        list.ul(0).ul(1).lps("us").lps("uussuussssus").ul(0).lps8("G");
        list.raw(contactRecord(0, 0, "a@example.test", "A", 1)).ul(0).lps("");
        // Twenty bytes hold the flags, the group, the address length and 8 of the 14 address
        // bytes, so this contact is incomplete. The one before it is still reported.
        list.raw(contactRecord(0, 0, "b@example.test", "B", 1).bytes().left(20));
        deliver(s, 0x1037, list);
        ASSERT_EQ(s.rec.contacts.size(), 1);
        EXPECT_TRUE(s.rec.lastPartTruncated);
    }
    {
        // Counts beyond the data, and a mask that reads nothing, end at the data's end.
        Session s;
        // The x bytes also read as enormous lengths, 0x78787878, so neither the count nor the
        // string lengths may be believed beyond the 64 bytes present.
        deliver(s, 0x1037, Body().ul(0).ul(0xFFFFFFFF).lps("us").lps("").raw(QByteArray(64, 'x')));
        EXPECT_TRUE(s.rec.lastPartTruncated);
        Session t;
        // With an empty mask a contact uses up no bytes, so a loop that runs until the data ends
        // would not finish unless it notices the lack of progress.
        deliver(t, 0x1037, Body().ul(0).ul(0).lps("").lps("").raw(QByteArray(64, 'x')));
        EXPECT_TRUE(t.rec.has("part 0 1"));
    }
}

TEST(MMPReaders, MessageRoutingAndReceipts) {
    Peer peer;
    Session s;
    logIn(s, peer, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("part 1 1"); }));
    // Each row gives the flags, the line expected and whether a receipt must go back. Flag 0x4
    // changes nothing but the receipt, and a typing notice gets none, while SMS and wake-up do.
    struct Case {
        quint32 flags;
        const char* event;
        bool receipt;
    } cases[] = {
        {0, "message a@example.test|text", true},    {0x4, "message a@example.test|text", false},
        {0x80, "message a@example.test|text", true}, {0x400, "typing a@example.test||text", false},
        {0x800, "sms a@example.test||text", true},   {0x4000, "wakeUp a@example.test||text", true},
    };
    quint32 id = 100;
    for (const Case& c : cases) {
        // The first three rows expect the same line, so an old one would satisfy the wait at once.
        s.rec.log.clear();
        peer.send(
            0x1009,
            Body().ul(++id).ul(c.flags).lps("a@example.test").lps16("text").lps("").lps("").raw("12345678"));
        ASSERT_TRUE(waitUntil([&] { return s.rec.has(c.event); })) << c.flags;
        if (c.receipt) {
            Reader r(peer.expect(0x1011).body);
            EXPECT_EQ(r.lps(), QByteArray("a@example.test"));
            // The id grows with each row, from 101 to 106, so a receipt for an earlier message
            // would not pass.
            EXPECT_EQ(r.ul(), id);
        } else {
            EXPECT_TRUE(peer.nothingPending(50)) << c.flags;
        }
    }
    // Windows-1251 text with its line ends; the archive id from the trailing bytes.
    peer.send(0x1009, Body()
                          .ul(1)
                          .ul(0x200000)
                          .lps("a@example.test")
                          .lps(QByteArray("\xcf\xf0\xe8\r\n!"))
                          .lps("")
                          .lps("")
                          .raw(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));
    // The CR LF pair becomes a single paragraph separator, U+2029.
    ASSERT_TRUE(
        waitUntil([&] { return s.rec.has(QString("message a@example.test|При") + QChar(0x2029) + "!"); }));
    MPL::IMIncomingMessagePtr::SafeAccessAs<> m(s.rec.messages.last());
    // The eight trailing bytes form a little-endian number, so 01 to 08 print in reverse order.
    EXPECT_EQ(m->archiveId, QStringLiteral("0807060504030201"));
}

// The message text is base64 of a block holding a count and that many UTF-16 strings: the
// nickname, then the lines of the request, which are joined with a newline.
TEST(MMPReaders, AuthorizationRequestBlocks) {
    Session s;
    const QByteArray block =
        Body().ul(3).lps16("Ника").lps16("line one").lps16("line two").bytes().toBase64();
    deliver(s, 0x1009,
            Body().ul(1).ul(0x8).lps("n@example.test").lps16(QString::fromLatin1(block)).lps("").lps(""));
    EXPECT_TRUE(s.rec.has("auth n@example.test|Ника|line one\nline two"));
    // With a count of 0 there is no nickname, so the address takes its place and the text is
    // empty.
    const QByteArray empty = Body().ul(0).bytes().toBase64();
    deliver(s, 0x1009,
            Body().ul(2).ul(0x8).lps("m@example.test").lps16(QString::fromLatin1(empty)).lps("").lps(""));
    EXPECT_TRUE(s.rec.has("auth m@example.test|m@example.test|"));
}

TEST(MMPReaders, OfflineMessagesKeepDateAndArchiveIdAndAreDeletedOnlyWhenRead) {
    Peer peer;
    Session s;
    logIn(s, peer, contactList({"G"}, {}));
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("part 0 1"); }));
    const QByteArray id("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
    QByteArray text;
    // Lays out the text as raw UTF-16, two bytes per character, which is what the base64 body of
    // the document carries.
    for (QChar c : QStringLiteral("Привет"))
        text += QByteArray(reinterpret_cast<const char*>(&c), 2);
    const QByteArray doc =
        "From: a@example.test\r\nDate: Mon, 28 Dec 2026 10:00:00 +0000\r\nX-KVIM-Arch-Id: ABCDEF\r\n"
        "Content-Type: text/plain\r\n\r\n" +
        text.toBase64();
    peer.send(0x101D, Body().raw(id).lps(doc));
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("offline a@example.test||Привет"); }));
    {
        MPL::IMIncomingMessagePtr::SafeAccessAs<> m(s.rec.messages.last());
        EXPECT_TRUE(m->offline);
        EXPECT_EQ(m->dateText, QStringLiteral("Mon, 28 Dec 2026 10:00:00 +0000"));
        // The archive id comes from the document's header, in lower case, and not from the eight
        // bytes in front of the document.
        EXPECT_EQ(m->archiveId, QStringLiteral("abcdef"));
        EXPECT_FALSE(m->multichat);
    }
    // Deleted on the server only once the message is confirmed as stored, and once.
    EXPECT_TRUE(peer.nothingPending(100));
    MessageReceiptPtr receipt = MPL::IMIncomingMessagePtr::SafeAccessAs<>(s.rec.messages.last())->receipt;
    ASSERT_TRUE(receipt);
    receipt->confirm();
    // The second confirm must send nothing; the quiet check after the first 0x101E would catch
    // another.
    receipt->confirm();
    // The delete request names the message by the same eight bytes the server sent with it.
    EXPECT_EQ(peer.expect(0x101E).body, id);
    EXPECT_TRUE(peer.nothingPending(100));

    // A document that cannot be read stays on the server.
    peer.send(0x101D, Body().raw(id).lps("no header end"));
    // Without a blank line after the headers the document cannot be split, so no delete request
    // may go out.
    EXPECT_TRUE(peer.nothingPending(200));

    // An offline authorization request keeps all its lines and never shows the raw block.
    const QByteArray req = Body().ul(3).lps16("Nick").lps16("one").lps16("two").bytes().toBase64();
    peer.send(0x101D, Body().raw(id).lps(
                          "From: r@example.test\r\nContent-Type: application/x-kvim-auth-req\r\n\r\n" + req));
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("auth r@example.test|Nick|one\ntwo"); }));
    confirmReceipt(MPL::IMIncomingMessagePtr::SafeAccessAs<>(s.rec.messages.last())->receipt);
    peer.expect(0x101E);
}

// The top bit of the word is the invisible mark and must not leak into the status: 0x80000001
// gives status 1 and invisible. A known status name overrides the number, while an empty or
// unknown one leaves it, so "other" with 2 stays 2.
TEST(MMPReaders, StatusChangeMasksTheInvisibleBit) {
    Session s;
    struct Case {
        quint32 word;
        const char* uri;
        quint32 status;
        bool invisible;
    } cases[] = {{1, "status_dnd", 3, false},
                 {0x80000001, "status_online", 1, true},
                 {0x80000001, "", 1, true},
                 {1, "status_chat", 5, false},
                 {2, "other", 2, false}};
    for (const Case& c : cases) {
        deliver(
            s, 0x100F,
            Body().ul(c.word).lps(c.uri).lps16("t").lps16("d").lps("a@example.test").ul(0x4900).lps("cl"));
        const MPL::MMPUserStatusChange& got = s.rec.statuses.last();
        EXPECT_EQ(got.status, c.status) << c.uri;
        EXPECT_EQ(got.invisibleBit, c.invisible) << c.uri;
        EXPECT_EQ(got.statusUri, QString::fromLatin1(c.uri));
        EXPECT_TRUE(got.video);
    }
}

TEST(MMPReaders, DirectoryRowsAreFilledAndRecordsReused) {
    Session s;
    Body first;
    // The second word is the number of columns; their names follow, then the rows with one value
    // per column. The nickname is UTF-16, unlike the other values.
    first.ul(0).ul(4).ul(0).ul(0).lps("Username").lps("Domain").lps("Nickname").lps("Birthday");
    first.lps("ann").lps("example.test").lps16("Аня").lps("1980-05-17");
    first.lps("bob").lps("example.test").lps16("Боб").lps("1980--17");
    // The packet's sequence number becomes the id of the result, which ties it to the request.
    deliver(s, 0x1028, first, 42);
    EXPECT_TRUE(s.rec.has("wp 42 2"));
    ASSERT_EQ(s.rec.cards.size(), 2);
    EXPECT_EQ(s.rec.cards[0].email, QStringLiteral("ann@example.test"));
    EXPECT_EQ(s.rec.cards[0].nickname, QStringLiteral("Аня"));
    EXPECT_EQ(s.rec.cards[0].birthMonth, 5);
    // "1980--17" has an empty month, which gives -1 without spoiling the day after it.
    EXPECT_EQ(s.rec.cards[1].birthMonth, -1);
    EXPECT_EQ(s.rec.cards[1].birthDay, 17);
    // This reply has no nickname or birthday column, so values left over from the first reply's
    // records would show up in the two checks below.
    deliver(s, 0x1028, Body().ul(0).ul(1).ul(0).ul(0).lps("Username").lps("carl"), 43);
    ASSERT_EQ(s.rec.cards.size(), 1);
    EXPECT_EQ(s.rec.cards[0].nickname, QString());
    EXPECT_EQ(s.rec.cards[0].birthYear, -1);
    // An error word reports no result at all, so it cannot be mistaken for a search that found
    // nothing.
    deliver(s, 0x1028, Body().ul(3), 44);
    EXPECT_FALSE(s.rec.has("wp 44 0"));
    // A column count beyond the body does not run away.
    deliver(s, 0x1028, Body().ul(0).ul(0xFFFFFFF).ul(0).ul(0).lps("Username"), 45);
    EXPECT_TRUE(s.rec.has("wp 45 0"));
}

TEST(MMPReaders, ConferenceBlocks) {
    Session s;
    // Wraps the conference block in its length prefix, as the last field of an ordinary 0x1009
    // message.
    auto conf = [&](quint32 flags, const Body& block) {
        deliver(s, 0x1009,
                Body().ul(1).ul(flags).lps("chat@conf.example.test").lps16("hello").lps("").block(block));
    };
    const Body members = Body().ul(3).lps("a@x.test").lps("b@x.test").lps("c@x.test");
    // The first number of the block selects the event: 0 text, 2 members, 5 left, 7 invite, 6
    // destroyed. With 0, the message flags 0x400 and 0x4000 turn the text into a typing notice or
    // a wake-up.
    conf(0x400000, Body().ul(0).lps16("Чат").lps("a@x.test"));
    conf(0x400000, Body().ul(2).lps16("Чат").lps("a@x.test").block(members));
    conf(0x400000, Body().ul(5).lps16("Чат").lps("b@x.test"));
    conf(0x400000, Body().ul(7).lps16("Чат").lps("a@x.test"));
    conf(0x400400, Body().ul(0).lps16("Чат").lps("c@x.test"));
    conf(0x404000, Body().ul(0).lps16("Чат").lps("c@x.test"));
    conf(0x400000, Body().ul(6).lps16("Чат"));
    EXPECT_EQ(
        s.rec.log.filter(QRegularExpression("^(conf|members|left|invite|typingConference|wakeUp|destroyed)")),
        (QStringList{"conf chat@conf.example.test|a@x.test|hello",
                     "members chat@conf.example.test|a@x.test|hello", "left chat@conf.example.test||hello",
                     "invite chat@conf.example.test|Чат", "typingConference chat@conf.example.test c@x.test",
                     "wakeUp chat@conf.example.test|c@x.test|hello", "destroyed chat@conf.example.test"}));
    // Index 1 is the member list, because the plain conference text was stored before it.
    MPL::IMIncomingMessagePtr::SafeAccessAs<> m(s.rec.messages[1]);
    EXPECT_EQ(m->members, (QList<QString>{"a@x.test", "b@x.test", "c@x.test"}));
    EXPECT_EQ(m->subject, QStringLiteral("Чат"));
}

TEST(MMPReaders, TheRecordPoolKeepsOnlyAFewIdleRecordsAfterALargePacket) {
    MPL::MMPRecordPool<MPL::MMPContactData> pool;
    for (int i = 0; i < 2000; ++i) {
        pool.take()->email = QStringLiteral("c%1@example.test").arg(i);
    }
    // Clearing makes all 2000 records idle at once; the pool must shrink to its limit instead of
    // holding on to the largest packet's memory.
    pool.clear();
    EXPECT_EQ(pool.idleCount(), int(MPL::MMPRecordPool<MPL::MMPContactData>::kKeptIdle));
    // The idle records had addresses in them, so a reused one has to be blanked before it is
    // handed out.
    EXPECT_TRUE(pool.take()->email.isEmpty());
}
