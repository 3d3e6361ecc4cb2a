// The command packets of the KVIM session: messages, contact list and account, calls, member search
// and the HTTP side requests. Each builds one body and hands it to the send path.
#include "mprotolib/mmp/mmpparser.h"
#include "mprotolib/mmp/mmpsession.h"
#include "mprotolib/mmp/mmpstrings.h"
#include "qmlib/combaselib/system/qmplatform.h"

#include <QUrl>
#include <zlib.h>

namespace MPL {

namespace {

constexpr int kMaxMicroblogUnits = 1000;

QString pushHubBase = QStringLiteral("https://kvim-push.invalid");
QString photoServiceBase = QStringLiteral("https://kvim-photo.invalid");

// Base64 of an inner block {UL kind, LPS-16 name, LPS-16 message}.
QByteArray authBlock(std::uint32_t kind, const QString& name, const QString& message) {
    MMPStream block;
    block.writeUL(kind);
    block.writeLPSUtf16(name);
    block.writeLPSUtf16(message);
    return toBase64(block.data());
}

QByteArray zlibCompress(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size())) != Z_OK)
        return {};
    out.resize(int(size));
    return out;
}

QString rtfEscaped(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1?").arg(int(c.unicode()));
    }
    return out;
}

// Peers whose client lacks the alarm clock see this text instead.
QByteArray wakeUpTail() {
    static const QByteArray tail = [] {
        const QString sentence = QStringLiteral(
            "Ваш собеседник попытался разбудить вас будильником, но ваша версия программы его не "
            "поддерживает. Установите новую версию, чтобы будильник работал.");
        MMPStream rich;
        rich.writeUL(2);
        const QString rtf =
            QStringLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 "
                           "Tahoma;}}\\viewkind4\\uc1\\pard\\f0\\fs20 %1\\par}")
                .arg(rtfEscaped(sentence));
        rich.writeLPSBytes(rtf.toLatin1());
        rich.writeLPSBytes(QByteArray("\xff\xff\xff\x00", 4));
        MMPStream t;
        t.writeLPSUtf16(sentence + QStringLiteral("\r\n"));
        t.writeLPSBytes(toBase64(zlibCompress(rich.data())));
        return t.data();
    }();
    return tail;
}

bool isLoopbackUrl(const QUrl& url) {
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

} // namespace

void MMP::setHttpEndpoints(const QString& pushHub, const QString& photoService) {
    pushHubBase = pushHub;
    photoServiceBase = photoService;
}

void MMP::rememberAnswerKey(std::uint32_t seq, std::uint32_t key) {
    if (!answerKeys_.contains(seq))
        answerKeyOrder_.append(seq);
    answerKeys_.insert(seq, key);
    while (answerKeyOrder_.size() > kMaxPendingAnswers)
        answerKeys_.remove(answerKeyOrder_.takeFirst());
}

QString MMP::takeVoiceRequest(std::uint32_t seq) {
    voiceRequestOrder_.removeAll(seq);
    return voiceRequests_.take(seq);
}

void MMP::rememberCall(const IMUdpMediaConfig& config) {
    for (KnownCall& c : calls_) {
        if (c.sessionId == config.sessionId) {
            c.peer = config.peer;
            c.requestNumber = config.requestNumber;
            return;
        }
    }
    calls_.append({config.sessionId, config.peer, config.requestNumber});
    while (calls_.size() > 64)
        calls_.removeFirst();
}

bool MMP::isKnownCall(const QByteArray& sessionId, const QString& peer, std::uint32_t requestNumber) const {
    for (const KnownCall& c : calls_) {
        if (c.sessionId == sessionId)
            return c.peer == peer && c.requestNumber == requestNumber;
    }
    return false;
}

// --- messages -----------------------------------------------------------------------------------------

unsigned int MMP::sendMessage(const QString& to, const QString& text, quint64 reference) {
    auto* message = new MMPOutgoingTextMessage();
    attachXep(message);
    message->setMessage(to, text);
    message->setReference(reference);
    message->setPersistent(true);
    // Saved at once, so a text queued while offline survives a restart.
    raise(&MMPObserver::saveInterface);
    requestProtocolStatus(1);
    return message->id();
}

void MMP::sendOutgoingTextMessage(MMPOutgoingTextMessage* message) {
    // Saved as gone before its packet is written. The server may take the text and answer at once; a kill
    // before this session reads that answer must not leave settings that send the text again after a
    // restart, or its peer gets it twice. A restart tells the text's row that it left without an answer,
    // as for a packet lost with its connection.
    message->markReached();
    noteTextLeft(message->data().reference);
    raise(&MMPObserver::saveInterface);
    MMPStream* p = createPacket(0x1008);
    p->writeUL(0);
    p->writeLPS(message->data().to);
    p->writeLPSUtf16(message->data().text);
    p->writeLPSBytes({});
    const std::uint32_t seq = sendPacket(p);
    message->setSeq(seq);
    if (message->data().reference != 0) {
        leftIds_.append({message->id(), message->data().reference});
        while (leftIds_.size() > kLeftTextsKept)
            leftIds_.removeFirst();
    }
    rememberAnswerKey(seq, message->id());
    message->delayedRelease();
}

quint64 MMP::textAcknowledged(unsigned int id, unsigned int status) {
    for (MMPProtocolXEPBase* xep : xeps_) {
        if (xep->id() == id && xep->xepName() == MMPOutgoingTextMessage::name()) {
            const quint64 reference = static_cast<MMPOutgoingTextMessage*>(xep)->data().reference;
            noteTextAnswered(reference, status);
            const bool restored = xep->restored();
            xep->release(); // removeXep saves the profile's settings at once
            return restored ? reference : 0;
        }
    }
    // The text left a while ago and its extension is gone: the answer is saved on its own.
    for (const QPair<unsigned int, quint64>& left : std::as_const(leftIds_)) {
        if (left.first == id) {
            noteTextAnswered(left.second, status);
            raise(&MMPObserver::saveInterface);
            break;
        }
    }
    return 0;
}

void MMP::sendMessageReceived(const mt_shared_ptr<IMIncomingMessageParams, QMMutex>& params) {
    QString sender;
    std::uint32_t id = 0;
    {
        mt_shared_ptr<IMIncomingMessageParams, QMMutex>::SafeAccessAs<> p(params);
        if (!p)
            return;
        sender = p->sender;
        id = p->messageId;
    }
    MMPStream* packet = createPacket(0x1011);
    packet->writeLPS(sender);
    packet->writeUL(id);
    sendPacket(packet);
}

void MMP::sendTyping(const QString& to) {
    MMPStream* p = createPacket(0x1008);
    p->writeUL(0x404);
    p->writeLPS(to);
    p->writeLPSUtf16(QStringLiteral(" "));
    p->writeLPSBytes({});
    sendPacket(p);
}

unsigned int MMP::requestAuthorization(const QString& to, const QString& text, bool invite) {
    MMPStream* p = createPacket(0x1008);
    p->writeUL(invite ? 0x8000C : 0xC);
    p->writeLPS(to);
    p->writeLPSBytes(authBlock(2, login_, text));
    p->writeUL(0);
    return sendPacket(p);
}

unsigned int MMP::sendWakeUp(const QString& to) {
    MMPStream* p = createPacket(0x1008);
    p->writeUL(0x4080);
    p->writeLPS(to);
    p->writeBytes(wakeUpTail());
    return sendPacket(p);
}

unsigned int MMP::sendMultichatCommand(const QString& conference, unsigned int type,
                                       const QStringList& members) {
    MMPStream* p = createPacket(0x1008);
    p->writeUL(0x400000);
    p->writeLPS(conference);
    p->writeLPSBytes({});
    p->writeLPSBytes({});
    MMPStream inner;
    inner.writeUL(type);
    if (type == 3 || type == 8) {
        MMPStream list;
        list.writeUL(std::uint32_t(members.size()));
        for (const QString& m : members)
            list.writeLPS(m);
        inner.writeLPSStream(list);
    }
    p->writeLPSStream(inner);
    return sendPacket(p);
}

unsigned int MMP::requestMultichatMembers(const QString& conference) {
    return sendMultichatCommand(conference, 1, {});
}

unsigned int MMP::addMultichatMembers(const QString& conference, const QStringList& members) {
    return sendMultichatCommand(conference, 3, members);
}

unsigned int MMP::removeMultichatMembers(const QString& conference, const QStringList& members) {
    return sendMultichatCommand(conference, 8, members);
}

unsigned int MMP::sendSMS(const QString& phone, const QString& text) {
    MMPStream* p = createPacket(0x1039);
    p->writeUL(0);
    p->writeLPS(phone);
    p->writeLPSUtf16(text);
    return sendPacket(p);
}

namespace {
void writeMicroblog(MMPStream* p, std::uint32_t kind, const QString& text, std::uint32_t id1,
                    std::uint32_t id2) {
    p->writeUL(kind);
    p->writeLPSUtf16(text.left(kMaxMicroblogUnits));
    p->writeUL(id1);
    p->writeUL(id2);
}
} // namespace

unsigned int MMP::postMicroblog(const QString& text, unsigned int id1, unsigned int id2, bool updateStatus) {
    MMPStream* p = createPacket(0x1064);
    writeMicroblog(p, updateStatus ? 5 : 20, text, id1, id2);
    return sendPacket(p);
}

unsigned int MMP::changeMicroblogStatus(const QString& text) {
    microblogStatus_->setStatus(text);
    const MMPProtocolStatusData d = protocolStatus_.data();
    if (d.status == 1 && !d.performing)
        return sendMicroblogStatus();
    return 0;
}

unsigned int MMP::sendMicroblogStatus() {
    const QString text = microblogStatus_->data().text.left(kMaxMicroblogUnits);
    microblogStatus_->setSettedStatus(text);
    MMPStream* p = createPacket(0x1064);
    writeMicroblog(p, 1, text, 0, 0);
    const std::uint32_t seq = sendPacket(p);
    if (!microblogStatus_->performed())
        microblogStatus_->markReached();
    return seq;
}

MessageReceiptPtr MMP::offlineMessageReceipt(const QByteArray& id) {
    return receiptOnThread(QMThreadsPool::instance()->currentThread(), alive_,
                           [this, id] { deleteOfflineMessage(id); });
}

unsigned int MMP::deleteOfflineMessage(const QByteArray& id) {
    MMPStream* p = createPacket(0x101E);
    p->writeBytes(id);
    return sendPacket(p);
}

// --- contact list and account -------------------------------------------------------------------------

namespace {
struct AddFields {
    std::uint32_t flags = 0;
    std::uint32_t group = 0;
    QString address;
    QString name;
    QString phones;
    QByteArray auth;
    std::uint32_t tail = 0;
};

void writeAdd(MMPStream* p, const AddFields& f) {
    p->writeUL(f.flags);
    p->writeUL(f.group);
    p->writeLPS(f.address);
    p->writeLPSUtf16(f.name);
    p->writeLPS(f.phones);
    p->writeLPSBytes(f.auth);
    p->writeUL(f.tail);
}
} // namespace

unsigned int MMP::addGroup(const QString& name, unsigned int index) {
    MMPStream* p = createPacket(0x1019);
    writeAdd(p, {0x2u | (index << 24), 0, {}, name, {}, authBlock(0, login_, {}), 0});
    return sendPacket(p);
}

unsigned int MMP::addContact(const QString& address, const QString& nickname, const QString& authText,
                             unsigned int group, unsigned int authKind, unsigned int flags) {
    MMPStream* p = createPacket(0x1019);
    const std::uint32_t g = group | (authText == QLatin1String("__conference") ? 0x80u : 0u);
    writeAdd(p, {flags,
                 g,
                 address,
                 nickname.isEmpty() ? address : nickname,
                 {},
                 authBlock(authKind, address, authText),
                 0x40});
    return sendPacket(p);
}

unsigned int MMP::addPhoneContact(const QString& name, const QString& phone1, const QString& phone2,
                                  const QString& phone3) {
    MMPStream* p = createPacket(0x1019);
    writeAdd(
        p,
        {kMMPPhoneContact, 0, {}, name, joinWithCommas(phone1, phone2, phone3), authBlock(0, login_, {}), 0});
    return sendPacket(p);
}

unsigned int MMP::createConference(const QStringList& members, const QString& name, int addSelf) {
    MMPStream* p = createPacket(0x1019);
    writeAdd(p, {0x80, 0, {}, name, {}, {}, 0});
    MMPStream list;
    list.writeUL(std::uint32_t(members.size()));
    for (const QString& m : members)
        list.writeLPS(m);
    MMPStream outer;
    outer.writeLPSStream(list);
    if (addSelf == 1)
        outer.writeLPS(login_);
    p->writeLPSStream(outer);
    return sendPacket(p);
}

unsigned int MMP::addConference(const QString& address, const QString& name) {
    MMPStream* p = createPacket(0x1019);
    writeAdd(p, {0x80, 0, address, name, {}, {}, 0});
    return sendPacket(p);
}

namespace {
void writeModify(MMPStream* p, std::uint32_t id, std::uint32_t flags, std::uint32_t group,
                 const QString& address, const QString& nickname, const QString& phones) {
    QString a, b, c;
    splitAtCommas(phones, a, b, c);
    p->writeUL(id);
    p->writeUL(flags);
    p->writeUL(group);
    p->writeLPS(address);
    p->writeLPSUtf16(nickname);
    p->writeLPS(joinWithCommas(a, b, c));
}
} // namespace

unsigned int MMP::modifyGroup(unsigned int id, unsigned int flags, const QString& name) {
    MMPStream* p = createPacket(0x101B);
    writeModify(p, id, flags, 0, {}, name, {});
    return sendPacket(p);
}

unsigned int MMP::removeGroup(const QString& name, unsigned int id, unsigned int flags) {
    MMPStream* p = createPacket(0x101B);
    writeModify(p, id, flags | 0x1, 0, {}, name, {});
    return sendPacket(p);
}

unsigned int MMP::modifyContact(const QString& address, unsigned int id, unsigned int flags,
                                unsigned int group, const QString& nickname, const QString& phones) {
    MMPStream* p = createPacket(0x101B);
    writeModify(p, id, flags, group, address, nickname, phones);
    return sendPacket(p);
}

unsigned int MMP::removeContact(const QString& address, unsigned int id, unsigned int flags,
                                unsigned int group, const QString& nickname, const QString& phones) {
    MMPStream* p = createPacket(0x101B);
    const QString a = (flags & kMMPPhoneContact) ? QStringLiteral("phone") : address;
    writeModify(p, id, flags | 0x1, group, a, nickname, phones);
    return sendPacket(p);
}

unsigned int MMP::authorize(const QString& address) {
    MMPStream* p = createPacket(0x1020);
    p->writeLPS(address);
    return sendPacket(p);
}

unsigned int MMP::requestAnketa(const QString& address) {
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return 0;
    MMPStream* p = createPacket(0x1029);
    p->appendKeyLPS(0, address.left(at));
    p->appendKeyLPS(1, address.mid(at + 1));
    return sendPacket(p);
}

unsigned int MMP::requestMPOPSession() {
    return sendPacket(createPacket(0x1024));
}

void MMP::setBackgroundPNToken(const QString&, const QString& token, const QString& settings,
                               unsigned int timeout) {
    MMPStream* p = createPacket(0x1099);
    p->writeLPSBytes(QByteArrayLiteral("tivra"));
    p->writeLPS(QStringLiteral("%1:%2").arg(QMPlatform::platformName(), token));
    p->writeLPSUtf8(settings);
    p->writeUL(timeout);
    sendPacket(p);
}

// --- member search ------------------------------------------------------------------------------------

unsigned int MMP::searchBuddies(const MMPSearchParams& params) {
    auto* search = new MMPBuddySearchRequest();
    attachXep(search);
    search->setParams(params);
    requestProtocolStatus(1);
    return search->id();
}

unsigned int MMP::searchBuddyByAddress(const QString& address) {
    MMPSearchParams params;
    params.address = address;
    return searchBuddies(params);
}

unsigned int MMP::sendBuddySearchRequest(MMPBuddySearchRequest* request) {
    if (searchDelayTimer_->isActive()) {
        if (!queuedSearches_.contains(request))
            queuedSearches_.append(request);
        return 0;
    }
    const MMPSearchParams& s = request->data().params;
    MMPStream* p = createPacket(0x1029);
    if (!s.address.isEmpty()) {
        QString user, domain;
        if (isAllDigits(s.address)) {
            user = s.address;
            domain = QStringLiteral("uin.uvo");
        } else {
            splitEmail(s.address, user, domain);
        }
        p->appendKeyLPS(0, user);
        p->appendKeyLPS(1, domain);
    } else {
        if (!s.nickname.isEmpty())
            p->appendKeyLPSUtf16(2, s.nickname);
        if (!s.firstName.isEmpty())
            p->appendKeyLPSUtf16(3, s.firstName);
        if (!s.lastName.isEmpty())
            p->appendKeyLPSUtf16(4, s.lastName);
        if (s.sex != MMPSearchSex::Any)
            p->appendKeyLPS(5, s.sex == MMPSearchSex::Male ? QStringLiteral("1") : QStringLiteral("2"));
        if (s.ageFrom > 0)
            p->appendKeyLPS(7, QString::number(s.ageFrom));
        if (s.ageTo > 0)
            p->appendKeyLPS(8, QString::number(s.ageTo));
        if (s.cityId >= 1)
            p->appendKeyLPS(11, QString::number(s.cityId));
        else if (s.countryId > 0)
            p->appendKeyLPS(15, QString::number(s.countryId));
        if (s.secondFlag)
            p->appendKeyLPS(17, QStringLiteral(" "));
        if (s.zodiac > 0)
            p->appendKeyLPS(12, QString::number(s.zodiac));
        if (s.onlineOnly)
            p->appendKeyLPS(9, QStringLiteral(" "));
    }
    const std::uint32_t seq = sendPacket(p);
    request->setSequence(seq);
    rememberAnswerKey(seq, request->id());
    request->delayedRelease();
    return seq;
}

// --- calls --------------------------------------------------------------------------------------------

namespace {
void writeCallBlockHead(MMPStream& block, const QByteArray& sessionId, std::uint32_t kind) {
    block.writeUL(4);
    block.writeUL(4);
    block.writeUL(0);
    block.writeLPSBytes(sessionId);
    block.writeUL(4);
    block.writeUL(kind);
}
} // namespace

void MMP::requestVoiceSession(const QString& peer) {
    const std::uint32_t seq = sendPacket(createPacket(0x1097));
    voiceRequests_.insert(seq, peer);
    voiceRequestOrder_.append(seq);
    while (voiceRequestOrder_.size() > 64)
        voiceRequests_.remove(voiceRequestOrder_.takeFirst());
}

void MMP::sendUdpMediaRequest(const IMUdpMediaConfig& config) {
    rememberCall(config);
    MMPStream* p = createPacket(0x1059);
    p->writeLPS(config.peer);
    p->writeUL(config.requestNumber);
    p->writeUL(8);
    MMPStream outer;
    writeCallBlockHead(outer, config.sessionId, 1);
    MMPStream inner;
    inner.writeUL(5);
    inner.writeLPSBytes(config.sessionId);
    inner.writeLPSBytes(config.third);
    inner.writeLPS(config.stun);
    inner.writeLPS(config.udpRelays);
    inner.writeLPS(config.tcpRelays);
    outer.writeLPSStream(inner);
    p->writeLPSStream(outer);
    sendPacket(p);
}

namespace {
void writeAnswer(MMP* session, const IMUdpMediaConfig& config, std::uint32_t status, std::uint32_t kind,
                 const QByteArray* json) {
    MMPStream* p = session->createPacket(0x1060);
    p->writeLPS(config.peer);
    p->writeUL(status);
    p->writeUL(config.requestNumber);
    p->writeUL(8);
    MMPStream outer;
    writeCallBlockHead(outer, config.sessionId, kind);
    if (json) {
        outer.writeLPSBytes(*json);
    } else {
        MMPStream zero;
        zero.writeUL(0);
        outer.writeLPSStream(zero);
    }
    p->writeLPSStream(outer);
    session->sendPacket(p);
}
} // namespace

void MMP::sendUdpMediaStatusOk(const IMUdpMediaConfig& config) {
    rememberCall(config);
    writeAnswer(this, config, 1, 1, nullptr);
}

void MMP::sendUdpMediaStatusDecline(const IMUdpMediaConfig& config) {
    writeAnswer(this, config, 0, 1, nullptr);
}

void MMP::sendUdpMediaSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json) {
    writeAnswer(this, config, 1, 3, &json);
}

void MMP::sendVoiceSuccess(unsigned int result, unsigned int flags, const QString& opponent,
                           unsigned int duration, bool initiator, bool cancelledBeforeBroken) {
    MMPStream* p = createPacket(0x1034);
    p->writeUL(result);
    p->writeUL(flags | (initiator ? 0x1000000u : 0u));
    p->writeLPS(opponent);
    p->writeUL(duration);
    if (cancelledBeforeBroken)
        p->writeLPSBytes(QByteArrayLiteral("0x00000001"));
    sendPacket(p);
}

// --- HTTP side requests -------------------------------------------------------------------------------

namespace {
// The logout reason that tells the push hub's confirmation of an unsubscription.
constexpr std::uint32_t kPushUnsubscribedReason = 5;
// What each HTTP side request is, for its answer.
constexpr int kPhotoUploadRequest = 1;
constexpr int kUnsubscribeRequest = 2;

// The login and token travel in the query, so they go over verified TLS; plain HTTP only to loopback.
bool endpointAllowed(const QString& base) {
    const QUrl url(base);
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && isLoopbackUrl(url));
}
} // namespace

void MMP::unsubscribePush() {
    if (!httpManager_ || !endpointAllowed(pushHubBase))
        return;
    QMHttpRequestHash params;
    params.insert(QStringLiteral("account"), login_);
    params.insert(QStringLiteral("token"),
                  QStringLiteral("%1:%2").arg(QMPlatform::platformName(),
                                              QString::fromLatin1(QMPlatform::pushToken().toHex())));
    QMHttpRequest* r = httpManager_->createRequest();
    r->type = kUnsubscribeRequest;
    r->observer = this;
    // The query keeps account before token.
    const QString query = QStringLiteral("account=%1&token=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(params.value("account"))),
                                   QString::fromLatin1(QUrl::toPercentEncoding(params.value("token"))));
    r->get(pushHubBase + QStringLiteral("/mpnc-cgi/unsubscribe.cgi?") + query);
}

int MMP::uploadPhoto(const QByteArray& photo, const QByteArray& sessionKey) {
    if (sessionKey.isEmpty() || !httpManager_ || !endpointAllowed(photoServiceBase))
        return 0;
    QMHttpRequest* r = httpManager_->createRequest();
    r->url = photoServiceBase + QStringLiteral("/cgi-bin/photo/addphoto");
    r->type = kPhotoUploadRequest;
    r->observer = this;
    r->params.insert(QStringLiteral("add"), QStringLiteral("1"));
    r->params.insert(QStringLiteral("kavt"), QStringLiteral("1"));
    r->params.insert(QStringLiteral("myphoto"), QStringLiteral("1"));
    r->headers.insert(QStringLiteral("Content-Type"),
                      QStringLiteral("multipart/form-data; boundary=----WebKitFormBoundaryezQbUVUNMQWKZOkB"));
    r->postData(photo);
    return int(seq_ - 1);
}

void MMP::requestFinished(QMHttpRequest* request, QByteArray) {
    if (request->type != kUnsubscribeRequest || request->statusCode != 200 || !parser_)
        return;
    // The push hub confirms the unsubscription. While our own logout waits for the server's answer,
    // that answer ends the connection: the confirmation is told with its own reason either way, not
    // taken for the answer (which would report it as reason 0 and lose it).
    if (logoutRequested_) {
        raise(&MMPObserver::handleLogout, int(kPushUnsubscribedReason));
        return;
    }
    parser_->logout(kPushUnsubscribedReason);
}

} // namespace MPL
