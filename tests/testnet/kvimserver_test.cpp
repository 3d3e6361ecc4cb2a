// The loopback KVIM server, driven by a bare client over real loopback sockets.
#include "tests/testnet/kvimclient.h"

using namespace kvimtest;

TEST_F(KvimServerTest, AddressServerRedirectsAndCloses) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.addressPort());
    QByteArray reply;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    // Both conditions are needed. A failed connection also ends in UnconnectedState, but with
    // nothing read, and a non-empty reply alone could be the first piece of a longer one. Waiting
    // for the close means the whole text is in hand.
    ASSERT_TRUE(
        waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState && !reply.isEmpty(); }));
    EXPECT_EQ(reply, "127.0.0.1:" + QByteArray::number(server.serverPort()));
}

// One client is turned away twice, then another signs in. The packet log at the end covers both
// connections, so an extra or missing request anywhere in the test changes the expected sequence.
TEST_F(KvimServerTest, LoginChecksThePasswordAndSendsTheListWithCyrillicNames) {
    {
        Client wrong(server.serverPort());
        ASSERT_TRUE(wrong.connected());
        auto answer = wrong.logIn(QStringLiteral("ivan@example.test"), QStringLiteral("guess"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, LoginRejected);
        // The password is right this time, so a refusal can only come from the limit. The attempt
        // goes over the same connection, which shows that the earlier rejection left it usable.
        // The limit has to be lifted again before the second client signs in.
        server.setLoginRateLimited(true);
        answer = wrong.logIn(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(Reader(answer->body).utf8(), QStringLiteral("LogIn rate limit"));
        server.setLoginRateLimited(false);
    }
    Client client(server.serverPort());
    ASSERT_TRUE(client.connected());
    const quint32 helloSeq = client.send(Hello, Writer().ul(120).bytes());
    auto hello = client.await(HelloAck);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->seq, helloSeq); // answers echo the request's sequence number
    auto answer = client.logIn(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->type, LoginAck);
    auto list = client.await(ContactList);
    ASSERT_TRUE(list);
    const auto [groups, contacts] = readList(list->body);
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Друзья"), QStringLiteral("Работа")}));
    ASSERT_EQ(contacts.size(), 5);
    EXPECT_EQ(contacts[0].address, QStringLiteral("maria@example.test"));
    EXPECT_EQ(contacts[0].nickname, QStringLiteral("Мария Смирнова"));
    EXPECT_TRUE(server.isOnline(QStringLiteral("ivan@example.test")));
    // An empty address asks for the packets of both connections. Each logIn sends Hello,
    // CompressionRequest and Login, and the second client sent one Hello by hand before its own: 3
    // + 3 + 1 + 3 = 10 entries, in order of arrival.
    EXPECT_EQ(server.receivedTypes({}),
              (QList<quint32>{Hello, CompressionRequest, Login, Hello, CompressionRequest, Login, Hello,
                              Hello, CompressionRequest, Login}));
}

// Compression and split writes are switched on together and before the client connects, so the
// sign-in runs under both. The answer and the two contacts must come out as they would on a plain
// connection.
TEST_F(KvimServerTest, CompressedSessionsAndOneByteWritesFrameTheSame) {
    server.setCompression(true);
    server.setFault(testnet::Fault::OneByteWrites);
    Client client(server.serverPort());
    ASSERT_TRUE(client.connected());
    auto answer = client.logIn(QStringLiteral("maria@example.test"), QStringLiteral("maria-demo"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, LoginAck);
    EXPECT_TRUE(client.compressed());
    auto list = client.await(ContactList);
    ASSERT_TRUE(list);
    EXPECT_EQ(readList(list->body).second.size(), 2);
}

// The huge-list fault: the sign-in is as usual, and the list announces more than a client may take.
TEST_F(KvimServerTest, AHugeListFaultPadsTheListPastItsBound) {
    server.setFault(testnet::Fault::HugeList);
    Client client(server.serverPort());
    ASSERT_TRUE(client.connected());
    auto answer = client.logIn(QStringLiteral("maria@example.test"), QStringLiteral("maria-demo"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, LoginAck);
    // The sign-in itself was accepted, so the failure is tied to the list: the client gives up on
    // the framing instead of handing out a ContactList packet, which is why none is awaited here.
    EXPECT_TRUE(waitUntil([&] { return client.framingFailed(); }));
    // The first client cannot read on after its framing failed, so a new connection is made with
    // the fault cleared. It shows that the padding touched only what was sent, as maria still has
    // her two contacts.
    server.setFault(testnet::Fault::None);
    Client again(server.serverPort());
    ASSERT_TRUE(again.connected());
    ASSERT_TRUE(again.logIn(QStringLiteral("maria@example.test"), QStringLiteral("maria-demo")));
    auto list = again.await(ContactList);
    ASSERT_TRUE(list);
    EXPECT_EQ(readList(list->body).second.size(), 2);
}

TEST_F(KvimServerTest, RelaysTextsStatusAndAuthorizationBetweenClients) {
    Client ivan(server.serverPort()), maria(server.serverPort());
    ASSERT_TRUE(ivan.connected() && maria.connected());
    ASSERT_EQ(ivan.logIn(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"))->type, LoginAck);
    ASSERT_EQ(maria.logIn(QStringLiteral("maria@example.test"), QStringLiteral("maria-demo"))->type,
              LoginAck);
    // Taking both lists finishes the sign-in on each side before anything is relayed.
    ASSERT_TRUE(ivan.await(ContactList) && maria.await(ContactList));

    maria.send(ChangeStatus, Writer()
                                 .ul(4)
                                 .latin1(QStringLiteral("status_dnd"))
                                 .w(QStringLiteral("Занята"))
                                 .w({})
                                 .ul(0x4896)
                                 .s("x")
                                 .bytes());
    auto presence = ivan.await(UserStatus);
    ASSERT_TRUE(presence);
    // Reads move forward through the body, so they must follow the order of the fields: number,
    // name, title. The name was written as Latin-1 and is read as UTF-8, which gives the same text
    // because it is plain ASCII.
    Reader status(presence->body);
    EXPECT_EQ(status.ul(), 4u);
    EXPECT_EQ(status.utf8(), QStringLiteral("status_dnd"));
    EXPECT_EQ(status.w(), QStringLiteral("Занята"));

    const quint32 seq = ivan.send(MessageOut, Writer()
                                                  .ul(0)
                                                  .latin1(QStringLiteral("maria@example.test"))
                                                  .w(QStringLiteral("Привет!"))
                                                  .s({})
                                                  .bytes());
    auto ack = ivan.await(MessageStatus);
    ASSERT_TRUE(ack);
    // The sender matches a status to its message by this number; the 0 in the body reports
    // success.
    EXPECT_EQ(ack->seq, seq);
    EXPECT_EQ(Reader(ack->body).ul(), 0u);
    auto incoming = maria.await(MessageIn);
    ASSERT_TRUE(incoming);
    Reader message(incoming->body);
    // The first number is skipped, the second holds the flags the sender gave.
    message.ul();
    EXPECT_EQ(message.ul(), 0u);
    // The packet named maria as the recipient; on the way through, the server puts the sender's
    // address in instead.
    EXPECT_EQ(message.utf8(), QStringLiteral("ivan@example.test"));
    EXPECT_EQ(message.w(), QStringLiteral("Привет!"));
    // The two strings are passed over only to reach the tail: eight raw bytes and then the end of
    // the body, so a field added or dropped by the server is noticed.
    message.s();
    message.s();
    EXPECT_EQ(message.raw(8).size(), 8);
    EXPECT_TRUE(message.atEnd());

    // An authorization request leaves as Base64 bytes and arrives as the same characters in UTF-16.
    const QByteArray block =
        base64(Writer().ul(2).w(QStringLiteral("ivan")).w(QStringLiteral("Добавь меня")).bytes());
    ivan.send(MessageOut,
              Writer().ul(0xC).latin1(QStringLiteral("maria@example.test")).s(block).ul(0).bytes());
    auto request = maria.await(MessageIn);
    ASSERT_TRUE(request);
    Reader auth(request->body);
    auth.ul();
    EXPECT_EQ(auth.ul(), 0xCu);
    auth.s();
    // Base64 is ASCII, so going back from UTF-16 to Latin-1 loses nothing and the result can be
    // compared with the very bytes that were sent.
    EXPECT_EQ(auth.w().toLatin1(), block);
    // The addresses change places here too: maria names ivan as the one she allows, and ivan is
    // told that maria allowed him.
    maria.send(Authorize, Writer().latin1(QStringLiteral("ivan@example.test")).bytes());
    auto granted = ivan.await(AuthorizeAck);
    ASSERT_TRUE(granted);
    EXPECT_EQ(Reader(granted->body).utf8(), QStringLiteral("maria@example.test"));
}

TEST_F(KvimServerTest, KeepsOfflineMessagesUntilTheClientDeletesThem) {
    // Olga has not signed in yet, so the text is stored, not relayed.
    server.deliverText(QStringLiteral("ivan@example.test"), QStringLiteral("olga@example.test"),
                       QStringLiteral("Позвони мне"));
    const QString archiveId = server.lastArchiveId();
    ASSERT_EQ(server.offlineCount(QStringLiteral("olga@example.test")), 1);
    QByteArray id;
    {
        Client olga(server.serverPort());
        ASSERT_TRUE(olga.connected());
        ASSERT_EQ(olga.logIn(QStringLiteral("olga@example.test"), QStringLiteral("olga-demo"))->type,
                  LoginAck);
        auto offline = olga.await(OfflineMessage);
        ASSERT_TRUE(offline);
        Reader body(offline->body);
        // The id is kept outside this block because the deletion is sent over the next connection.
        // It works there only if the server gives the message the same id at both logins.
        id = body.raw(8);
        const QByteArray document = body.s();
        EXPECT_TRUE(document.contains("From: ivan@example.test\r\n"));
        EXPECT_TRUE(document.contains(QByteArray(QByteArray("X-KVIM-Arch-Id: ") + archiveId.toLatin1())));
        EXPECT_TRUE(document.contains("Date: "));
        // The body starts after the blank line that ends the headers, and the 4 skips that
        // "\r\n\r\n". The decoded bytes are UTF-16, two to a character here, so 22 bytes make the
        // 11 characters of the text.
        const QByteArray text =
            QByteArray::fromBase64(document.mid(document.indexOf("\r\n\r\n") + 4).trimmed());
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(text.constData()), text.size() / 2),
                  QStringLiteral("Позвони мне"));
    }
    // Not deleted: sent again at the next login; deleted: gone.
    Client olga(server.serverPort());
    ASSERT_TRUE(olga.connected());
    ASSERT_EQ(olga.logIn(QStringLiteral("olga@example.test"), QStringLiteral("olga-demo"))->type, LoginAck);
    ASSERT_TRUE(olga.await(OfflineMessage));
    olga.send(DeleteOffline, id);
    // No answer to the deletion is awaited, so the server's own count is polled until it drops
    // from 1 to 0.
    EXPECT_TRUE(waitUntil([&] { return server.offlineCount(QStringLiteral("olga@example.test")) == 0; }));
}

// Contact ids follow from the position in the list, 20 for the first. The test holds the server to
// this through an addition, a removal and a rename, since clients address contacts by id.
TEST_F(KvimServerTest, ListEditsKeepContactIdsAndTheEchoBotAnswers) {
    Client ivan(server.serverPort());
    ASSERT_TRUE(ivan.connected());
    ASSERT_EQ(ivan.logIn(QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"))->type, LoginAck);
    ASSERT_TRUE(ivan.await(ContactList));

    ivan.send(AddContact, Writer()
                              .ul(0)
                              .ul(1)
                              .latin1(QStringLiteral("new@example.test"))
                              .w(QStringLiteral("Новый"))
                              .latin1({})
                              .s({})
                              .ul(0x40)
                              .bytes());
    auto added = ivan.await(AddContactAck);
    ASSERT_TRUE(added);
    Reader addAck(added->body);
    EXPECT_EQ(addAck.ul(), 0u);
    EXPECT_EQ(addAck.ul(), 25u); // five seeded contacts take 20..24

    // Remove maria (id 20), then rename the new contact by its id: ids don't move.
    auto modify = [&](quint32 id, quint32 flags, quint32 group, const char* address, const QString& nick) {
        ivan.send(ModifyContact, Writer()
                                     .ul(id)
                                     .ul(flags)
                                     .ul(group)
                                     .latin1(QString::fromLatin1(address))
                                     .w(nick)
                                     .latin1({})
                                     .bytes());
        auto ack = ivan.await(ModifyContactAck);
        // 99 stands for an answer that did not come, so that silence fails the comparisons below
        // and is not taken for status 0 or 1.
        return ack ? Reader(ack->body).ul() : 99u;
    };
    // Flag 0x1 removes the contact. The later call for the same id has no flags and is still
    // turned down with 1.
    EXPECT_EQ(modify(20, 0x1, 0, "maria@example.test", {}), 0u);
    EXPECT_EQ(modify(25, 0, 0, "new@example.test", QStringLiteral("Переименован")), 0u);
    EXPECT_EQ(modify(20, 0, 0, "maria@example.test", {}), 1u); // already removed
    // The list from the sign-in has already been taken, so the server is made to send the edited
    // one.
    server.sendContactList(QStringLiteral("ivan@example.test"));
    auto list = ivan.await(ContactList);
    ASSERT_TRUE(list);
    const auto contacts = readList(list->body).second;
    // Removal leaves a placeholder: five seeded contacts and the new one make 6. Id 20 stays at
    // index 0 and id 25 at index 5; if the entry were dropped, every later contact would shift to
    // another id.
    ASSERT_EQ(contacts.size(), 6);
    EXPECT_EQ(contacts[0].nickname, QStringLiteral("<removed>"));
    EXPECT_EQ(contacts[5].nickname, QStringLiteral("Переименован"));
    EXPECT_EQ(contacts[5].group, 0u);

    ivan.send(MessageOut,
              Writer().ul(0).latin1(QString::fromLatin1(kEchoBot)).w(QStringLiteral("тест")).s({}).bytes());
    // The bot types first (flags 0x404), then answers.
    auto typing = ivan.await(MessageIn);
    ASSERT_TRUE(typing);
    Reader notice(typing->body);
    notice.ul();
    EXPECT_EQ(notice.ul(), 0x404u);
    // The typing notice is a MessageIn as well and had to be taken first, or it would be read here
    // as the answer.
    auto reply = ivan.await(MessageIn);
    ASSERT_TRUE(reply);
    Reader r(reply->body);
    r.ul();
    EXPECT_EQ(r.ul(), 0u);
    EXPECT_EQ(r.utf8(), QString::fromLatin1(kEchoBot));
    EXPECT_EQ(r.w(), QStringLiteral("Эхо: тест"));
}

TEST_F(KvimServerTest, RefusesOversizedBodiesAndCutsOnDemand) {
    Client huge(server.serverPort());
    ASSERT_TRUE(huge.connected());
    Writer header;
    // The announced length is one past kMaxBody, the smallest that must be refused. No body
    // follows, so the server has to close on the header alone.
    header.ul(kMagic).ul(kVersion).ul(1).ul(Hello).ul(kMaxBody + 1).raw(QByteArray(24, '\0'));
    huge.writeRaw(header.bytes());
    EXPECT_TRUE(huge.closed());

    server.setFault(testnet::Fault::Cut);
    Client cut(server.serverPort());
    ASSERT_TRUE(cut.connected());
    cut.send(Hello, Writer().ul(120).bytes());
    EXPECT_TRUE(cut.closed());
    // The connection is already closed, so a short wait is enough to show that the Hello went
    // unanswered.
    EXPECT_FALSE(cut.await(HelloAck, 100));
}
