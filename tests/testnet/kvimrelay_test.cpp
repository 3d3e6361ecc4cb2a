// Conferences, call set-up, cards, restarts and sessions of the loopback KVIM server.
#include "tests/testnet/kvimclient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace kvimtest;

namespace {

const QString kIvan = QStringLiteral("ivan@example.test");
const QString kMaria = QStringLiteral("maria@example.test");
const QString kSergey = QStringLiteral("sergey@example.test");

// The multichat block of a 0x1009: (flags, kind, chat name, the rest of the block).
struct Multichat {
    quint32 flags = 0, kind = 0;
    QString from, text, name;
    QByteArray data;
};

Multichat readMultichat(const Packet& packet) {
    Reader body(packet.body);
    Multichat m;
    body.ul();
    m.flags = body.ul();
    m.from = body.utf8();
    m.text = body.w();
    body.s();
    Reader block(body.s());
    m.kind = block.ul();
    m.name = block.w();
    m.data = block.rest();
    return m;
}

} // namespace

TEST_F(KvimServerTest, ConferencesInviteRelayAndRemoveMembers) {
    auto ivan = signIn(server, kIvan);
    auto maria = signIn(server, kMaria);
    ASSERT_TRUE(ivan && maria);

    const QByteArray members = Writer().s(stringListBlock({kMaria})).bytes();
    ivan->send(AddContact, Writer()
                               .ul(0x80)
                               .ul(0)
                               .latin1({})
                               .w(QStringLiteral("Планёрка"))
                               .latin1({})
                               .s({})
                               .ul(0)
                               .s(members)
                               .bytes());
    auto created = ivan->await(AddContactAck);
    ASSERT_TRUE(created);
    Reader ack(created->body);
    EXPECT_EQ(ack.ul(), 0u);
    ack.ul();
    ack.s();
    const QString chat = ack.utf8();
    EXPECT_TRUE(chat.endsWith(QStringLiteral("@chat.example.test"))) << chat.toStdString();

    auto invite = maria->await(MessageIn);
    ASSERT_TRUE(invite);
    Multichat m = readMultichat(*invite);
    EXPECT_EQ(m.flags, 0x400000u);
    EXPECT_EQ(m.from, chat);
    EXPECT_EQ(m.kind, 7u);
    EXPECT_EQ(m.name, QStringLiteral("Планёрка"));
    EXPECT_EQ(Reader(m.data).utf8(), kIvan);

    maria->send(
        AddContact,
        Writer().ul(0x80).ul(0).latin1(chat).w(QStringLiteral("Планёрка")).latin1({}).s({}).ul(0).bytes());
    auto joined = maria->await(AddContactAck);
    ASSERT_TRUE(joined);
    EXPECT_EQ(Reader(joined->body).ul(), 0u);

    ivan->send(MessageOut, Writer().ul(0).latin1(chat).w(QStringLiteral("Начинаем")).s({}).bytes());
    auto said = maria->await(MessageIn);
    ASSERT_TRUE(said);
    m = readMultichat(*said);
    EXPECT_EQ(m.kind, 0u);
    EXPECT_EQ(m.text, QStringLiteral("Начинаем"));
    EXPECT_EQ(Reader(m.data).utf8(), kIvan);

    auto command = [&](Client& client, quint32 kind, const QStringList& list) {
        Writer inner;
        inner.ul(kind);
        if (kind != 1)
            inner.s(stringListBlock(list));
        client.send(MessageOut, Writer().ul(0x400000).latin1(chat).s({}).s({}).s(inner.bytes()).bytes());
    };
    command(*maria, 1, {});
    auto list = maria->await(MessageIn);
    ASSERT_TRUE(list);
    m = readMultichat(*list);
    EXPECT_EQ(m.kind, 2u);
    Reader listData(m.data);
    listData.s();
    EXPECT_EQ(readStringListBlock(listData.s()), (QStringList{kIvan, kMaria}));

    command(*ivan, 8, {kMaria});
    auto removed = maria->await(MessageIn);
    ASSERT_TRUE(removed);
    EXPECT_EQ(readMultichat(*removed).kind, 9u);
    maria->send(MessageOut, Writer().ul(0).latin1(chat).w(QStringLiteral("Я тут?")).s({}).bytes());
    auto refused = maria->await(MessageStatus);
    ASSERT_TRUE(refused);
    EXPECT_EQ(Reader(refused->body).ul(), 0x8001u); // no member of that conference
}

TEST_F(KvimServerTest, CallSetUpIsRelayedByteForByte) {
    auto ivan = signIn(server, kIvan);
    auto maria = signIn(server, kMaria);
    ASSERT_TRUE(ivan && maria);

    const quint32 seq = ivan->send(VoiceSessionRequest);
    auto session = ivan->await(VoiceSessionAnswer);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->seq, seq);
    Reader answer(session->body);
    const QByteArray callId = answer.s();
    EXPECT_EQ(callId.size(), 16);
    answer.s();
    EXPECT_FALSE(answer.utf8().isEmpty());

    const QByteArray outer =
        Writer().ul(4).ul(4).ul(0).s(callId).ul(4).ul(1).s(Writer().ul(5).s(callId).s("x").bytes()).bytes();
    const QByteArray offerTail = Writer().ul(77).ul(8).s(outer).bytes();
    ivan->send(UdpMedia, Writer().latin1(kMaria).raw(offerTail).bytes());
    auto offer = maria->await(UdpMedia);
    ASSERT_TRUE(offer);
    Reader offered(offer->body);
    EXPECT_EQ(offered.utf8(), kIvan);
    EXPECT_EQ(offered.rest(), offerTail);

    const QByteArray json = R"({"type":"offer","sdp":"v=0\r\n"})";
    const QByteArray ackTail = Writer()
                                   .ul(1)
                                   .ul(77)
                                   .ul(8)
                                   .s(Writer().ul(4).ul(4).ul(0).s(callId).ul(4).ul(3).s(json).bytes())
                                   .bytes();
    maria->send(UdpMediaAck, Writer().latin1(kIvan).raw(ackTail).bytes());
    auto signalling = ivan->await(UdpMediaAck);
    ASSERT_TRUE(signalling);
    Reader relayed(signalling->body);
    EXPECT_EQ(relayed.utf8(), kMaria);
    EXPECT_EQ(relayed.rest(), ackTail);

    // Nobody to take the call: the caller hears it closed (status 6).
    ivan->send(UdpMedia, Writer().latin1(kSergey).raw(offerTail).bytes());
    auto closed = ivan->await(UdpMediaAck);
    ASSERT_TRUE(closed);
    Reader close(closed->body);
    EXPECT_EQ(close.utf8(), kSergey);
    EXPECT_EQ(close.ul(), 6u);
}

TEST_F(KvimServerTest, CardsAndSearchAnswerWithRows) {
    auto ivan = signIn(server, kIvan);
    ASSERT_TRUE(ivan);
    auto ask = [&](const QByteArray& fields) {
        const quint32 seq = ivan->send(CardRequest, fields);
        auto answer = ivan->await(CardResult);
        EXPECT_TRUE(answer && answer->seq == seq);
        QList<QHash<QString, QString>> rows;
        if (!answer)
            return rows;
        Reader r(answer->body);
        EXPECT_EQ(r.ul(), 0u);
        const quint32 columns = r.ul();
        r.ul();
        r.ul();
        QStringList names;
        for (quint32 i = 0; i < columns; ++i)
            names << r.utf8();
        const QStringList wide{QStringLiteral("Nickname"),     QStringLiteral("FirstName"),
                               QStringLiteral("LastName"),     QStringLiteral("Location"),
                               QStringLiteral("status_title"), QStringLiteral("status_desc")};
        while (r.remaining() > static_cast<int>(columns)) {
            QHash<QString, QString> row;
            for (const QString& name : names)
                row.insert(name, wide.contains(name) ? r.w() : r.utf8());
            rows << row;
        }
        return rows;
    };
    auto card = ask(
        Writer().ul(0).latin1(QStringLiteral("maria")).ul(1).latin1(QStringLiteral("example.test")).bytes());
    ASSERT_EQ(card.size(), 1);
    EXPECT_EQ(card[0].value(QStringLiteral("Nickname")), QStringLiteral("Маша"));
    EXPECT_EQ(card[0].value(QStringLiteral("Birthday")), QStringLiteral("1992-09-30"));

    auto found = ask(Writer().ul(3).w(QStringLiteral("серг")).bytes());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].value(QStringLiteral("Username")), QStringLiteral("sergey"));
    EXPECT_TRUE(ask(Writer()
                        .ul(0)
                        .latin1(QStringLiteral("nobody"))
                        .ul(1)
                        .latin1(QStringLiteral("example.test"))
                        .bytes())
                    .isEmpty());
}

TEST_F(KvimServerTest, HeldListsRestartsAndLoginsElsewhere) {
    // While lists are held, the login is accepted and the list waits.
    server.holdContactLists(true);
    Client ivan(server.serverPort());
    ASSERT_TRUE(ivan.connected());
    ASSERT_EQ(ivan.logIn(kIvan, QStringLiteral("ivan-demo"))->type, LoginAck);
    EXPECT_FALSE(ivan.await(ContactList, 200));
    ASSERT_TRUE(
        server.inject(kIvan, UserStatus, Writer().ul(1).latin1(QStringLiteral("status_dnd")).bytes()));
    server.releaseContactList(kIvan);
    EXPECT_TRUE(ivan.await(ContactList));
    server.holdContactLists(false);

    // Another login of the same account ends this one with reason 0x10.
    auto second = signIn(server, kIvan);
    ASSERT_TRUE(second);
    auto logout = ivan.await(Logout);
    ASSERT_TRUE(logout);
    EXPECT_EQ(Reader(logout->body).ul(), 0x10u);
    EXPECT_TRUE(ivan.closed());
    EXPECT_EQ(server.sessionCount(kIvan), 1);

    // A peer that goes away is announced offline.
    {
        auto maria = signIn(server, kMaria);
        ASSERT_TRUE(maria);
        maria->send(ChangeStatus,
                    Writer().ul(1).latin1(QStringLiteral("status_online")).w({}).w({}).ul(0).s({}).bytes());
        ASSERT_TRUE(second->await(UserStatus));
    }
    auto gone = second->await(UserStatus);
    ASSERT_TRUE(gone);
    EXPECT_EQ(Reader(gone->body).ul(), 0u);

    // A restart keeps the ports, the accounts and the waiting messages.
    const quint16 port = server.serverPort();
    server.stop();
    EXPECT_TRUE(second->closed());
    server.deliverText(kMaria, kIvan, QStringLiteral("Ты где?"));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_EQ(server.serverPort(), port);
    Client again(server.serverPort());
    ASSERT_TRUE(again.connected());
    ASSERT_EQ(again.logIn(kIvan, QStringLiteral("ivan-demo"))->type, LoginAck);
    EXPECT_TRUE(again.await(OfflineMessage));
}

TEST_F(KvimServerTest, RelaysTypingWakeUpsMicropostsAndAnswersSms) {
    auto ivan = signIn(server, kIvan);
    auto maria = signIn(server, kMaria);
    ASSERT_TRUE(ivan && maria);

    ivan->send(MessageOut, Writer().ul(0x404).latin1(kMaria).w(QStringLiteral(" ")).s({}).bytes());
    auto typing = maria->await(MessageIn);
    ASSERT_TRUE(typing);
    Reader t(typing->body);
    t.ul();
    EXPECT_EQ(t.ul(), 0x404u);
    EXPECT_EQ(t.utf8(), kIvan);

    const QByteArray tail = Writer().w(QStringLiteral("Проснись!")).s("cmljaA==").bytes();
    ivan->send(MessageOut, Writer().ul(0x4080).latin1(kMaria).raw(tail).bytes());
    auto wake = maria->await(MessageIn);
    ASSERT_TRUE(wake);
    Reader w(wake->body);
    w.ul();
    EXPECT_EQ(w.ul(), 0x4080u);
    w.s();
    EXPECT_EQ(w.w(), QStringLiteral("Проснись!"));
    EXPECT_EQ(w.s(), QByteArray("cmljaA=="));

    // maria lists ivan, so she sees his micropost.
    ivan->send(MicroblogPost, Writer().ul(1).w(QStringLiteral("Хороший день")).ul(0).ul(0).bytes());
    auto post = maria->await(Microblog);
    ASSERT_TRUE(post);
    Reader p(post->body);
    EXPECT_EQ(p.ul(), 1u);
    EXPECT_EQ(p.utf8(), kIvan);
    p.ul();
    p.ul();
    p.ul();
    EXPECT_EQ(p.w(), QStringLiteral("Хороший день"));

    // The seeded phone contact answers an SMS with one of its own (flags 0x800, from the number).
    const quint32 seq = ivan->send(
        Sms,
        Writer().ul(0).latin1(QStringLiteral("+79161234567")).w(QStringLiteral("Привет, бабушка")).bytes());
    auto smsAck = ivan->await(SmsAck);
    ASSERT_TRUE(smsAck);
    EXPECT_EQ(smsAck->seq, seq);
    EXPECT_EQ(Reader(smsAck->body).ul() & 1, 1u);
    auto answer = ivan->await(MessageIn);
    ASSERT_TRUE(answer);
    Reader a(answer->body);
    a.ul();
    EXPECT_EQ(a.ul(), 0x800u);
    EXPECT_EQ(a.utf8(), QStringLiteral("+79161234567"));
    EXPECT_EQ(a.w(), QStringLiteral("Получила: Привет, бабушка"));
}

TEST_F(KvimServerTest, WebSideTakesUnsubscriptionsAndPhotos) {
    QNetworkAccessManager network;
    auto fetch = [&](QNetworkReply* reply) {
        waitUntil([reply] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    const QString base = server.webOrigin();
    EXPECT_EQ(fetch(network.get(QNetworkRequest(QUrl(
                  base + QStringLiteral(
                             "/mpnc-cgi/unsubscribe.cgi?account=ivan%40example.test&token=ios%3Aabcd"))))),
              200);
    ASSERT_EQ(server.pushUnsubscriptions().size(), 1);
    EXPECT_EQ(server.pushUnsubscriptions()[0], qMakePair(kIvan, QStringLiteral("ios:abcd")));
    server.setPushStatus(500);
    EXPECT_EQ(fetch(network.get(QNetworkRequest(
                  QUrl(base + QStringLiteral("/mpnc-cgi/unsubscribe.cgi?account=x&token=y"))))),
              500);

    QNetworkRequest upload(QUrl(base + QStringLiteral("/cgi-bin/photo/addphoto?add=1&kavt=1&myphoto=1")));
    upload.setHeader(QNetworkRequest::ContentTypeHeader,
                     QByteArrayLiteral("multipart/form-data; boundary=----x"));
    EXPECT_EQ(fetch(network.post(upload, QByteArray("\x89PNG picture", 12))), 200);
    EXPECT_EQ(server.photoUploads(), 1);
    EXPECT_EQ(server.lastPhoto(), QByteArray("\x89PNG picture", 12));
}
