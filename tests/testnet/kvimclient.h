// A bare KVIM client for the server's tests: frames, inflates after 0x1087 and collects packets.
// Main thread only.
#pragma once

#include "testnet/kvim/kvimserver.h"
#include "tests/support/testsupport.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

namespace kvimtest {

using namespace testnet::kvim;
using tivra::test::waitUntil;

// Just enough of a client to talk to the server: frames, inflates after 0x1087, collects packets.
class Client {
public:
    explicit Client(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { read(); });
    }
    ~Client() {
        if (inflating_)
            inflateEnd(&inflater_);
    }
    bool connected() {
        return waitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }
    bool closed() {
        return waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; });
    }

    quint32 send(quint32 type, const QByteArray& body = {}) {
        const quint32 seq = seq_++;
        socket_.write(frame(seq, type, body));
        return seq;
    }
    // Waits for the next packet of one of `types`, dropping the ones before it.
    std::optional<Packet> await(std::initializer_list<quint32> types, int timeoutMs = 5000) {
        std::optional<Packet> found;
        waitUntil(
            [&] {
                while (!found && !packets_.empty()) {
                    Packet p = packets_.front();
                    packets_.pop_front();
                    if (std::find(types.begin(), types.end(), p.type) != types.end())
                        found = p;
                }
                return found.has_value();
            },
            timeoutMs);
        return found;
    }
    std::optional<Packet> await(quint32 type, int timeoutMs = 5000) { return await({type}, timeoutMs); }

    // Hello, compression answer and login; returns the answer to the login.
    std::optional<Packet> logIn(const QString& login, const QString& password) {
        packets_.clear();
        send(Hello, Writer().ul(120).bytes());
        if (!await(HelloAck))
            return std::nullopt;
        send(CompressionRequest, Writer().ul(0).bytes());
        if (!await({CompressionAccepted, CompressionRefused}))
            return std::nullopt;
        const QByteArray proof = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5);
        send(Login, Writer().latin1(login).s(proof).ul(0x4896).s("client=\"test\"").bytes());
        return await({LoginAck, LoginRejected});
    }
    void writeRaw(const QByteArray& bytes) { socket_.write(bytes); }
    bool compressed() const { return inflating_; }
    // Whether a packet announced a body over kMaxBody, after which nothing more is read.
    bool framingFailed() const { return framer_.error(); }

private:
    void read() {
        QByteArray bytes = socket_.readAll();
        if (inflating_) {
            QByteArray out;
            inflater_.next_in = reinterpret_cast<Bytef*>(bytes.data());
            inflater_.avail_in = static_cast<uInt>(bytes.size());
            char chunk[4096];
            do {
                inflater_.next_out = reinterpret_cast<Bytef*>(chunk);
                inflater_.avail_out = sizeof chunk;
                inflate(&inflater_, Z_SYNC_FLUSH);
                out.append(chunk, static_cast<int>(sizeof chunk - inflater_.avail_out));
            } while (inflater_.avail_out == 0);
            bytes = out;
        }
        framer_.feed(bytes);
        while (auto packet = framer_.next()) {
            packets_.push_back(*packet);
            if (packet->type == CompressionAccepted) {
                // Whatever followed 0x1087 in this chunk is already compressed.
                inflateInit(&inflater_);
                inflating_ = true;
                return; // the test server never sends more before the client's next packet
            }
        }
    }

    QTcpSocket socket_;
    Framer framer_;
    std::deque<Packet> packets_;
    quint32 seq_ = 7000;
    z_stream inflater_{};
    bool inflating_ = false;
};

struct ListEntry {
    QString address, nickname;
    quint32 group;
};

// Reads a 0x1037 body as written with the masks "us" and "uussuussssus".
inline std::pair<QStringList, QList<ListEntry>> readList(const QByteArray& body) {
    Reader r(body);
    QStringList groups;
    QList<ListEntry> contacts;
    if (r.ul() != 0)
        return {};
    const quint32 count = r.ul();
    r.s();
    r.s();
    QList<quint32> deleted;
    for (quint32 g = 0; g < count; ++g) {
        const quint32 flags = r.ul();
        const QString name = r.w();
        if (flags & 1)
            deleted << g;
        else
            groups << name;
    }
    while (!r.atEnd() && !r.failed()) {
        r.ul();
        const quint32 group = r.ul();
        const QString address = r.utf8();
        const QString nickname = r.w();
        r.ul(); // authorization
        r.ul(); // status
        r.s();  // phones
        r.s();  // status uri
        r.w();  // title
        r.w();  // description
        r.ul(); // features
        r.s();  // client
        contacts.append({address, deleted.contains(group) ? QStringLiteral("<removed>") : nickname, group});
    }
    return {groups, contacts};
}

class KvimServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        server.setCompression(false);
        server.setEchoDelay(0);
    }
    KvimServer server;
};

// Connects to the server itself and signs in with the seeded password ("<name>-demo"); waits for the list.
inline std::unique_ptr<Client> signIn(KvimServer& server, const QString& login) {
    auto client = std::make_unique<Client>(server.serverPort());
    if (!client->connected())
        return nullptr;
    auto answer = client->logIn(login, login.section(QLatin1Char('@'), 0, 0) + QStringLiteral("-demo"));
    if (!answer || answer->type != LoginAck || !client->await(ContactList))
        return nullptr;
    return client;
}

} // namespace kvimtest
