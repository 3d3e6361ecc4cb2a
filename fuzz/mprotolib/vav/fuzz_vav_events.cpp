// UVO answers and events: the bytes are one answer of the event fetch of an online session, and the
// same bytes are read as every kind of answer. Nothing may crash; bad input is reported and dropped.
#include "mprotolib/vav/vavfetchfilter.h"
#include "mprotolib/vav/vavparser.h"
#include "mprotolib/vav/vavsession.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {

class Transport final : public MPL::VAVTransport {
public:
    quint64 start(const Call& call, Done done) override {
        paths.append(call.path);
        dones.append(std::move(done));
        return quint64(dones.size());
    }
    void cancel(quint64) override {}
    // Answers the last call to `path`.
    void answer(const QString& path, const QByteArray& body) {
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            if (paths[i] == path && dones[i]) {
                auto done = std::move(dones[i]);
                dones[i] = nullptr;
                done(200, body);
                return;
            }
        }
    }
    QStringList paths;
    QList<Done> dones;
};

const QByteArray kLogin = R"({"response":{"statusCode":200,"data":{"token":{"a":"T"},"sessionSecret":"s"}}})";
const QByteArray kStart = R"({"response":{"statusCode":200,"data":{"yavsid":"S",
    "fetchBaseURL":"http://127.0.0.1:1/yav/fetchEvents?yavsid=S&seqNum=1","myInfo":{}}}})";
const QByteArray kOk = R"({"response":{"statusCode":200,"data":{}}})";

void readEverything(const QByteArray& bytes) {
    const auto reply = MPL::parseReply(bytes);
    if (!reply) {
        return;
    }
    const QJsonObject& d = reply->data;
    (void)MPL::parseLogin(d);
    (void)MPL::parseStart(d);
    (void)MPL::parseBuddyList(d);
    (void)MPL::parseBuddy(d);
    (void)MPL::parseMyInfo(d);
    (void)MPL::parseIncomingMessage(d, false);
    (void)MPL::parseImStates(d);
    (void)MPL::parseTyping(d);
    (void)MPL::parseAddedNotice(d);
    (void)MPL::parsePermitDeny(d);
    (void)MPL::parseMemberList(d);
    (void)MPL::parseServices(d);
    (void)MPL::parseVoip(d);
    if (const auto fetch = MPL::parseFetch(d)) {
        (void)MPL::isFetchUrlOf(fetch->fetchBaseUrl, QStringLiteral("http://127.0.0.1:1/"));
    }
}

// The fetch filter, in pieces of a size the first byte picks and with bounds small enough to leave
// events out: when it leaves nothing out, what it keeps of a JSON document reads as the document does.
void filterInPieces(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    const qsizetype piece = 1 + uchar(bytes[0]) % 64;
    MPL::VAVFetchFilter filter({64, 256, 1 << 20});
    for (qsizetype i = 0; i < bytes.size(); i += piece) {
        if (!filter.feed(bytes.constData() + i, qMin(piece, bytes.size() - i))) {
            return;
        }
    }
    if (!filter.leftOut().isEmpty()) {
        return;
    }
    QJsonParseError whole{};
    const QJsonDocument expected = QJsonDocument::fromJson(bytes, &whole);
    QJsonParseError kept{};
    const QJsonDocument got = QJsonDocument::fromJson(filter.takeKept(), &kept);
    if (whole.error == QJsonParseError::NoError &&
        (kept.error != QJsonParseError::NoError || got != expected)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_vav_events";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readEverything(bytes);
    filterInPieces(bytes);

    MPL::VAVObserver observer;
    auto transport = std::make_unique<Transport>();
    Transport* net = transport.get();
    MPL::VAVSettings settings;
    settings.apiBase = settings.authBase = QStringLiteral("http://127.0.0.1:1/");
    settings.webBase = QStringLiteral("http://127.0.0.1:1");
    settings.clientKey = QStringLiteral("k");
    MPL::VAVProtocolImpl session(&observer, settings, std::move(transport), MPL::makeMemoryStore());
    session.setLoginData(QStringLiteral("u"), QStringLiteral("p"));
    session.setStatus(1, false, QString());
    net->answer(QStringLiteral("auth/clientLogin"), kLogin);
    net->answer(QStringLiteral("yav/startSession"), kStart);
    net->answer(QStringLiteral("presence/setState"), kOk);
    session.addBuddy(QStringLiteral("b"), QStringLiteral("g"), QString(), 5);
    session.searchMembers({{QStringLiteral("keyword"), QStringLiteral("x")}}, 6);
    session.requestVoiceSession(QStringLiteral("b"), 1);
    // The fetch of the online session is posted for the next turn; resuming reads the bytes at once.
    for (const QString& path :
         {QStringLiteral("buddylist/addBuddy"), QStringLiteral("memberDir/search"),
          QStringLiteral("voip/requestSession"), QStringLiteral("preference/getPermitDeny")}) {
        net->answer(path, bytes);
    }
    auto store = MPL::makeMemoryStore();
    store->setValue(MPL::VAVKeys::kAuthToken, QStringLiteral("T"));
    store->setValue(MPL::VAVKeys::kSessionKey, QStringLiteral("K"));
    store->setValue(MPL::VAVKeys::kSessionId, QStringLiteral("S"));
    auto transport2 = std::make_unique<Transport>();
    Transport* net2 = transport2.get();
    MPL::VAVProtocolImpl resume(&observer, settings, std::move(transport2), std::move(store));
    resume.setStatus(1, false, QString());
    net2->answer(QStringLiteral("yav/fetchEvents"), bytes);
    return 0;
}
