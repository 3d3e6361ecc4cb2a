// What the session puts on the wire for the profile's commands, and how waiting texts, searches and
// calls meet their answers.
#include "kvimtestsupport.h"
#include "platform/foundation/clock.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace kvimtest;
using tivra::test::waitUntil;

namespace {

struct Online {
    Peer peer;
    Session s;
    Online() {
        logIn(s, peer, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
        waitUntil([&] { return s.rec.has("part 1 1"); });
    }
};

QByteArray callBlock(const QByteArray& sessionId, quint32 kind, const QByteArray& tail) {
    return Body().ul(4).ul(4).ul(0).lps(sessionId).ul(4).ul(kind).raw(tail);
}

} // namespace

TEST(MMPCommands, TextLeavesAfterOnlineAndItsAckReportsTheExtensionId) {
    Online o;
    o.s.rec.log.clear();
    const unsigned id = o.s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("Привет"));
    EXPECT_GE(id, 100004u);
    // The queued text is saved with the profile at once, again as gone before its packet is written, and
    // once more when its answer takes it out.
    EXPECT_EQ(o.s.rec.count("save"), 1);
    const Sent text = o.peer.expect(0x1008);
    Reader r(text.body);
    EXPECT_EQ(r.ul(), 0u);
    EXPECT_EQ(r.lps(), QByteArray("a@example.test"));
    EXPECT_EQ(r.lps16(), QStringLiteral("Привет"));
    EXPECT_EQ(r.ul(), 0u);
    o.s.rec.countSaved = true;
    o.peer.send(0x1012, Body().ul(0), text.seq);
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.has(QString("ack %1 0").arg(id)); }));
    // Sent once. The acknowledgement takes the extension out at once, and the settings without it are
    // saved before the acknowledgement is reported: a kill in between cannot send the text again.
    EXPECT_TRUE(o.peer.nothingPending(100));
    EXPECT_TRUE(o.s.mmp->xeps().isEmpty());
    const qsizetype ack = o.s.rec.log.indexOf(QString("ack %1 0").arg(id));
    EXPECT_EQ(o.s.rec.log.mid(0, ack).count("save 0"), 1);
    EXPECT_EQ(o.s.rec.count("save"), 3);
}

TEST(MMPCommands, WaitingTextSurvivesRestartsAndLeavesOnce) {
    QByteArray saved;
    {
        Session s; // the server is down: nothing connects
        s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
        s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("пока"));
        saved = s.mmp->xepsToByteArray();
    }
    for (int restart = 0; restart < 2; ++restart) {
        Peer peer;
        Session s;
        s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
        s.mmp->restoreXeps(saved);
        ASSERT_EQ(s.mmp->xeps().size(), 1);
        EXPECT_TRUE(s.mmp->xeps().first()->restored());
        if (restart == 0) {
            // Restored, it asks for online by itself; here the first start never reaches the server.
            saved = s.mmp->xepsToByteArray();
            continue;
        }
        s.mmp->setServer(QStringLiteral("127.0.0.1"), peer.port(), true);
        logIn(s, peer, contactList({"G"}, {}));
        const Sent text = peer.expect(0x1008);
        Reader r(text.body);
        r.ul();
        EXPECT_EQ(r.lps(), QByteArray("a@example.test"));
        EXPECT_EQ(r.lps16(), QStringLiteral("пока"));
        // Once released, the session asks its profile to save, so the text is not restored again.
        ASSERT_TRUE(waitUntil([&] { return s.mmp->xeps().isEmpty(); }, 2000));
        EXPECT_TRUE(s.rec.has("save"));
        EXPECT_TRUE(peer.nothingPending(50));
        saved = s.mmp->xepsToByteArray();
    }
    Session after;
    after.mmp->restoreXeps(saved);
    EXPECT_TRUE(after.mmp->xeps().isEmpty());
}

TEST(MMPCommands, ARestoredTextIsAcknowledgedByTheRowItWasSentWith) {
    QByteArray saved;
    {
        Session s;
        s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
        s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("снова"), 42);
        s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("без строки"));
        saved = s.mmp->xepsToByteArray();
    }
    Peer peer;
    Session s;
    s.mmp->restoreXeps(saved);
    logIn(s, peer, contactList({"G"}, {}));
    const Sent first = peer.expect(0x1008);
    const Sent second = peer.expect(0x1008);
    peer.send(0x1012, Body().ul(0), first.seq);
    peer.send(0x1012, Body().ul(0), second.seq);
    ASSERT_TRUE(waitUntil([&] { return s.rec.count("ack ") == 2; }));
    // Only the text that named its row is reported by it; the other has nothing to report to.
    EXPECT_EQ(s.rec.count("restoredAck "), 1);
    EXPECT_TRUE(s.rec.has("restoredAck 42 0"));
}

TEST(MMPCommands, TextSavedAsSentIsDroppedOnRestore) {
    Online o;
    o.s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("x"));
    o.peer.expect(0x1008);
    // Saved in the 500 ms before its release: performed, so a restore must not resend it.
    const QByteArray saved = o.s.mmp->xepsToByteArray();
    Session s;
    s.mmp->restoreXeps(saved);
    EXPECT_TRUE(s.mmp->xeps().isEmpty());
}

TEST(MMPCommands, BodiesOfContactCommands) {
    Online o;
    MPL::MMP* m = o.s.mmp;
    m->addGroup(QStringLiteral("Семья"), 3);
    Reader g(o.peer.expect(0x1019).body);
    EXPECT_EQ(g.ul(), 0x03000002u);
    EXPECT_EQ(g.ul(), 0u);
    g.lps();
    EXPECT_EQ(g.lps16(), QStringLiteral("Семья"));

    m->addContact(QStringLiteral("b@example.test"), {}, QStringLiteral("__conference"), 2, 0, 0);
    Reader c(o.peer.expect(0x1019).body);
    c.ul();
    EXPECT_EQ(c.ul(), 0x82u);
    EXPECT_EQ(c.lps(), QByteArray("b@example.test"));
    EXPECT_EQ(c.lps16(), QStringLiteral("b@example.test"));

    m->removeContact(QStringLiteral("x@phone"), 21, 0x100000, 0, QStringLiteral("P"),
                     QStringLiteral("1,2,3,4"));
    Reader r(o.peer.expect(0x101B).body);
    EXPECT_EQ(r.ul(), 21u);
    EXPECT_EQ(r.ul(), 0x100001u);
    r.ul();
    EXPECT_EQ(r.lps(), QByteArray("phone"));
    r.lps16();
    EXPECT_EQ(r.lps(), QByteArray("1,2,3"));

    m->addPhoneContact(QStringLiteral("P"), {}, QStringLiteral("2"), {});
    Reader p(o.peer.expect(0x1019).body);
    p.ul();
    p.ul();
    p.lps();
    p.lps16();
    EXPECT_EQ(p.lps(), QByteArray(",2"));

    EXPECT_EQ(m->requestAnketa(QStringLiteral("no-at")), 0u);
    m->requestAnketa(QStringLiteral("u@d@e"));
    Reader a(o.peer.expect(0x1029).body);
    EXPECT_EQ(a.ul(), 0u);
    EXPECT_EQ(a.lps(), QByteArray("u"));
    EXPECT_EQ(a.ul(), 1u);
    EXPECT_EQ(a.lps(), QByteArray("d@e"));

    m->sendTyping(QStringLiteral("a@example.test"));
    Reader t(o.peer.expect(0x1008).body);
    EXPECT_EQ(t.ul(), 0x404u);
    t.lps();
    EXPECT_EQ(t.lps().size(), 2);

    m->postMicroblog(QString(1001, QLatin1Char('x')), 7, 8, false);
    Reader b(o.peer.expect(0x1064).body);
    EXPECT_EQ(b.ul(), 20u);
    EXPECT_EQ(b.lps16().size(), 1000);
    EXPECT_EQ(b.ul(), 7u);
}

TEST(MMPCommands, SearchesWaitTenSecondsAfterTheListThenLeaveInOrder) {
    platform::FakeClockScope time;
    Online o;
    MPL::MMPSearchParams byName;
    byName.firstName = QStringLiteral("Ann");
    byName.lastName = QStringLiteral("Lee");
    byName.sex = MPL::MMPSearchSex::Female;
    byName.ageFrom = 18;
    byName.ageTo = 30;
    byName.cityId = 0;
    byName.countryId = 24;
    const unsigned first = o.s.mmp->searchBuddies(byName);
    o.s.mmp->searchBuddyByAddress(QStringLiteral("12345"));
    EXPECT_TRUE(o.peer.nothingPending(100));
    time.clock.advance(10000);
    const Sent s1 = o.peer.expect(0x1029);
    Reader r(s1.body);
    QList<quint32> keys;
    while (r.left() > 0) {
        keys << r.ul();
        r.lps();
    }
    EXPECT_EQ(keys, (QList<quint32>{3, 4, 5, 7, 8, 15}));
    Reader r2(o.peer.expect(0x1029).body);
    EXPECT_EQ(r2.ul(), 0u);
    EXPECT_EQ(r2.lps(), QByteArray("12345"));
    EXPECT_EQ(r2.ul(), 1u);
    EXPECT_EQ(r2.lps(), QByteArray("uin.uvo"));
    o.peer.send(0x1028, Body().ul(0).ul(1).ul(0).ul(0).lps("Username").lps("ann"), s1.seq);
    EXPECT_TRUE(waitUntil([&] { return o.s.rec.has(QString("wp %1 1").arg(first)); }));
}

TEST(MMPCommands, CallSetUpPassesSignallingByteForByte) {
    Online o;
    o.s.mmp->requestVoiceSession(QStringLiteral("a@example.test"));
    const Sent request = o.peer.expect(0x1097);
    o.peer.send(0x1098, Body().lps("SESSION-ID-16BYT").lps("third").lps("stun").lps("udp").lps("tcp"),
                request.seq);
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.has("voip a@example.test"); }));
    const IMUdpMediaConfig config = o.s.rec.calls.last();
    Reader offer(o.peer.expect(0x1059).body);
    EXPECT_EQ(offer.lps(), QByteArray("a@example.test"));
    EXPECT_EQ(offer.ul(), config.requestNumber);
    EXPECT_EQ(offer.ul(), 8u);

    const QByteArray json = QByteArray("{\"sdp\":\"v=0\\r\\n\",\"x\":\"\xd0\x9f\"}\0tail", 27);
    // A stranger who knows the session id but not the call is ignored.
    o.peer.send(0x1060, Body()
                            .lps("mallory@example.test")
                            .ul(1)
                            .ul(config.requestNumber)
                            .ul(8)
                            .raw(callBlock("SESSION-ID-16BYT", 3, Body().lps(json))));
    o.peer.send(0x1060, Body()
                            .lps("a@example.test")
                            .ul(1)
                            .ul(config.requestNumber)
                            .ul(8)
                            .raw(callBlock("SESSION-ID-16BYT", 1, Body().block(Body().ul(0)))));
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.has("callOk SESSION-ID-16BYT"); }));
    o.peer.send(0x1060, Body()
                            .lps("a@example.test")
                            .ul(0)
                            .ul(config.requestNumber)
                            .ul(8)
                            .raw(callBlock("SESSION-ID-16BYT", 3, Body().lps(json))));
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.has("callJson SESSION-ID-16BYT"); }));
    ASSERT_EQ(o.s.rec.callBytes.size(), 1);
    EXPECT_EQ(o.s.rec.callBytes.first(), json);

    o.s.mmp->sendUdpMediaSignallingJson(config, json);
    Reader out(o.peer.expect(0x1060).body);
    out.lps();
    EXPECT_EQ(out.ul(), 1u);
    out.ul();
    out.ul();
    Reader block(out.lps());
    for (int i = 0; i < 3; ++i)
        block.ul();
    block.lps();
    block.ul();
    EXPECT_EQ(block.ul(), 3u);
    EXPECT_EQ(block.lps(), json);

    // An answer that matches no request offers nothing.
    o.peer.send(0x1098, Body().lps("OTHER").lps("t").lps("s").lps("u").lps("t"), 12345);
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.count("voip") == 2; }));
    EXPECT_TRUE(o.peer.nothingPending(100));
}

// A restore tells the app which saved texts wait to be sent and which left before, by the rows they
// name; a text in neither never reached the network. Settings of an earlier build name none as left.
TEST(MMPCommands, ARestoreTellsWhichSavedTextsWaitAndWhichLeft) {
    QList<QList<quint64>> reports;
    MPL::MMP::setRestoredTextsReport([&](const QList<quint64>& waiting, const QList<quint64>& left,
                                         const MPL::MMP::AnsweredTexts&) { reports << waiting << left; });
    QByteArray saved;
    {
        Online o;
        o.s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("ушло"), 7);
        o.peer.expect(0x1008);
        ASSERT_TRUE(waitUntil([&] { return o.s.mmp->xeps().isEmpty(); }, 2000));
        saved = o.s.mmp->xepsToByteArray();
    }
    {
        Session s; // the server is down: the next text waits
        s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
        s.mmp->restoreXeps(saved);
        s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("ждёт"), 8);
        saved = s.mmp->xepsToByteArray();
    }
    QByteArray list, status;
    QDataStream in(saved);
    in.setVersion(QDataStream::Qt_4_8);
    in >> list >> status;
    QByteArray earlier;
    QDataStream out(&earlier, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << list << status;
    // A damaged count of the texts that left: nothing is taken from it, and the saved texts still wait.
    QByteArray damaged = earlier;
    QDataStream bad(&damaged, QIODevice::Append);
    bad.setVersion(QDataStream::Qt_4_8);
    bad << quint32(0xbf000000) << quint64(7);
    for (const QByteArray& bytes : {saved, earlier, QByteArray(), damaged}) {
        Session s;
        s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
        s.mmp->restoreXeps(bytes);
    }
    MPL::MMP::setRestoredTextsReport({});
    const QList<QList<quint64>> expected{{}, {7}, {8}, {7}, {8}, {}, {}, {}, {8}, {}};
    EXPECT_EQ(reports, expected);
}

// A text is saved as gone before the server can have it: a kill while the server's answer is still on
// its way leaves settings whose restore names the text as left and sends nothing again, so its peer
// never gets it twice.
TEST(MMPCommands, ATextIsSavedAsLeftBeforeTheServerHasItSoARestoreDoesNotSendItAgain) {
    QList<QList<quint64>> reports;
    MPL::MMP::setRestoredTextsReport([&](const QList<quint64>& waiting, const QList<quint64>& left,
                                         const MPL::MMP::AnsweredTexts&) { reports << waiting << left; });
    Online o;
    o.s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("ссылка"), 21);
    o.peer.expect(0x1008); // taken, not answered: the kill comes now
    const QByteArray atTheServer = o.s.rec.lastSaved;
    Session s;
    s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
    s.mmp->restoreXeps(atTheServer);
    MPL::MMP::setRestoredTextsReport({});
    const QList<QList<quint64>> expected{{}, {21}};
    EXPECT_EQ(reports, expected);
    for (const MPL::MMPProtocolXEPBase* xep : s.mmp->xeps()) {
        EXPECT_NE(xep->xepName().toStdString(), MPL::MMPOutgoingTextMessage::name().toStdString());
    }
}

// The server's answer to a text is in the saved settings before the app hears of it, whether it comes
// while the text's extension is still there or after it has gone: a kill right after the report leaves
// settings whose restore tells the answer, so the text's row can still get it.
TEST(MMPCommands, AnAnswerIsSavedBeforeItIsReportedSoARestoreAfterAKillTellsIt) {
    MPL::MMP::AnsweredTexts told;
    MPL::MMP::setRestoredTextsReport([&](const QList<quint64>&, const QList<quint64>&,
                                         const MPL::MMP::AnsweredTexts& answered) { told = answered; });
    Online o;
    o.s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("сразу"), 11);
    const Sent first = o.peer.expect(0x1008);
    o.peer.send(0x1012, Body().ul(0), first.seq);
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.count("ack") == 1; }));
    QList<MPL::MMP::AnsweredTexts> restored;
    const auto restore = [&](const QByteArray& bytes) {
        Session s;
        s.mmp->setServer(QStringLiteral("127.0.0.1"), 1, true);
        s.mmp->restoreXeps(bytes);
        restored << told;
    };
    restore(o.s.rec.savedAtAck);
    o.s.mmp->sendMessage(QStringLiteral("a@example.test"), QStringLiteral("поздно"), 12);
    const Sent second = o.peer.expect(0x1008);
    ASSERT_TRUE(waitUntil([&] { return o.s.mmp->xeps().isEmpty(); }, 2000));
    o.peer.send(0x1012, Body().ul(0x8004), second.seq);
    ASSERT_TRUE(waitUntil([&] { return o.s.rec.count("ack") == 2; }));
    restore(o.s.rec.savedAtAck);
    // A damaged count of the answers: nothing is taken from it, and nothing asks for gigabytes.
    QByteArray list, status;
    QList<quint64> left;
    QDataStream in(o.s.rec.savedAtAck);
    in.setVersion(QDataStream::Qt_4_8);
    in >> list >> status >> left;
    QByteArray damaged;
    QDataStream out(&damaged, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << list << status << left << quint32(0xbf000000) << quint64(11) << quint32(0);
    restore(damaged);
    MPL::MMP::setRestoredTextsReport({});
    const QList<MPL::MMP::AnsweredTexts> expected{{{11, 0}}, {{11, 0}, {12, 0x8004}}, {}};
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(left, (QList<quint64>{11, 12}));
}
