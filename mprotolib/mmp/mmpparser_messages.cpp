// Readers of message traffic: live and offline messages, authorization requests, typing, SMS,
// wake-ups, conference blocks and the acknowledgements of sent messages.
#include "mprotolib/mmp/mmpparser.h"

#include "mprotolib/mmp/mmpsession.h"
#include "qmlib/combaselib/net/qmhttppacketreader.h"

#include <QtEndian>

namespace MPL {

namespace mmpread {
// Each of these readers takes its value off the front of the stream, so the order of the calls
// below is the layout of the packet. Swapping two of them shifts every later field.
QString lps(QMBytesStream& s);
QString lps16(QMBytesStream& s);
QString lps1251(QMBytesStream& s);
QByteArray lpsb(QMBytesStream& s);
bool fitsLPS(const QMBytesStream& s);
} // namespace mmpread

using namespace mmpread;

namespace {

constexpr std::uint32_t kFlagAuth = 0x8;
constexpr std::uint32_t kFlagNoReceipt = 0x4;
constexpr std::uint32_t kFlagTyping = 0x400;
constexpr std::uint32_t kFlagWakeUp = 0x4000;
// A mask of three bits, 0x400000, 0x4000 and 0x80. The tests use &, so one of them is enough:
// kFlagMultichat and kFlagWakeUp both match it, and routeSpecialMessage then tells them apart.
constexpr std::uint32_t kFlagSpecial = 0x404080;
// Two bits as well, 0x2000 and 0x800; either one marks the packet.
constexpr std::uint32_t kFlagSms = 0x2800;
constexpr std::uint32_t kFlagMultichat = 0x400000;
constexpr std::uint32_t kFlagCp1251 = 0x200000;

QString latin1UpToZero(const QByteArray& bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero >= 0 ? bytes.left(zero) : bytes);
}

IMIncomingMessagePtr newMessage() {
    return IMIncomingMessagePtr(new IMIncomingMessage());
}

// The block of an authorization request: a count, then the nickname and the message lines.
void readAuthBlock(const QByteArray& block, bool cp1251, QString& nickname, QString& text) {
    QMBytesStream s(block);
    const std::uint32_t count = s.readUL();
    // The count comes from the packet, so it cannot end the loop alone: fitsLPS stops it once the
    // block holds no further item, however large the count is.
    for (std::uint32_t i = 0; i < count && fitsLPS(s); ++i) {
        const QString item = cp1251 ? lps1251(s) : lps16(s);
        if (i == 0) {
            nickname = item;
            continue;
        }
        // The separator depends on the text so far, not on the index, so empty leading lines leave
        // no blank line at the top.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += item;
    }
}

// Reads byte pairs as little-endian whatever the host's byte order: 41 00 becomes U+0041. The size
// is halved with rounding down, so 5 bytes give 2 characters and the odd last byte is dropped.
QString fromUtf16Le(const QByteArray& bytes) {
    QString out(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    return out;
}

} // namespace

// Reads the fields common to all live messages, then picks one path by the flags. The tests run
// from authorization through typing, special and SMS to plain, and the first match wins: 0x408 is
// handled as an authorization request, not as typing.
void MMPParser::parseMessage() {
    IMIncomingMessageParamsPtr params(new IMIncomingMessageParams());
    QByteArray multichatBlock;
    std::uint32_t flags = 0;
    {
        // The access object lives only in this block. It is gone before params reaches the other
        // readers, which open their own access to it, or the observers.
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        p->messageId = in().readUL();
        p->flags = flags = in().readUL();
        p->sender = lps(in());
        p->text = (flags & kFlagCp1251) ? lps1251(in()) : lps16(in());
        p->richText = lps(in());
        // The raw bytes are kept beside the UTF-8 text made from them, because
        // parseMultichatMessage reads this block as binary, with numbers and counted strings that
        // a text conversion could damage.
        multichatBlock = lpsb(in());
        p->extension = QString::fromUtf8(multichatBlock);
        // The eight bytes are a little-endian number, written as 16 lower-case hex digits with
        // leading zeros: 2A 00 00 00 00 00 00 00 becomes "000000000000002a". This text later
        // serves as the archive id.
        if (const uchar* id = in().take(8))
            p->uniqueId = QByteArray::number(qFromLittleEndian<quint64>(id), 16).rightJustified(16, '0');
    }
    if (flags & kFlagAuth)
        parseAuthRequest(params);
    else if (flags & kFlagTyping) {
        if (flags & kFlagMultichat)
            routeSpecialMessage(params, multichatBlock);
        else
            session()->raise(&MMPObserver::handleTyping, params);
    } else if (flags & kFlagSpecial)
        routeSpecialMessage(params, multichatBlock);
    else if (flags & kFlagSms)
        session()->raise(&MMPObserver::handleIncomingSMS, params);
    else
        parsePlainMessage(params);
    // The receipt goes out after the reader has raised its event. Typing notices get none, even
    // without kFlagNoReceipt.
    if (!(flags & kFlagNoReceipt) && !(flags & kFlagTyping))
        session()->sendMessageReceived(params);
}

void MMPParser::routeSpecialMessage(const IMIncomingMessageParamsPtr& params, const QByteArray& block) {
    std::uint32_t flags = 0;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        flags = p->flags;
    }
    // Multichat is tested before wake-up, so a wake-up inside a conference (0x404000) goes to
    // parseMultichatMessage, which knows where its sender is stored. With 0x80 as the only special
    // bit, the message is handled as plain.
    if (flags & kFlagMultichat)
        parseMultichatMessage(params, block);
    else if (flags & kFlagWakeUp)
        session()->raise(&MMPObserver::handleWakeUp, params);
    else
        parsePlainMessage(params);
}

// The sender travels as a separate argument of the event; the message's own sender field is not
// filled here.
void MMPParser::parsePlainMessage(const IMIncomingMessageParamsPtr& params) {
    IMIncomingMessagePtr message = newMessage();
    QString sender;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        m->text = p->text;
        m->archiveId = latin1UpToZero(p->uniqueId);
        sender = p->sender;
    }
    session()->raise(&MMPObserver::handleIncomingMessage, sender, message);
}

void MMPParser::parseAuthRequest(const IMIncomingMessageParamsPtr& params) {
    IMIncomingMessagePtr message = newMessage();
    QString sender;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        QString nickname;
        QString text;
        // The text of a request is a Base64 block. Base64 uses ASCII characters only, so toLatin1
        // loses nothing. The character set flag applies to the items inside the block. With an
        // empty text the nickname stays empty and the sender's address stands in for it below.
        if (!p->text.isEmpty())
            readAuthBlock(QByteArray::fromBase64(p->text.toLatin1()), p->flags & kFlagCp1251, nickname, text);
        sender = p->sender;
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        m->authRequest = true;
        m->sender = sender;
        m->nickname = nickname.isEmpty() ? sender : nickname;
        m->text = text;
        m->archiveId = latin1UpToZero(p->uniqueId);
    }
    session()->raise(&MMPObserver::handleAuthMessage, sender, message);
}

// The block starts with a type and the chat name; what follows depends on the flags and the type,
// so the remaining fields are read in the branches.
void MMPParser::parseMultichatMessage(const IMIncomingMessageParamsPtr& params, const QByteArray& block) {
    QMBytesStream s(block);
    const std::uint32_t type = s.readUL();
    const QString chatName = lps16(s);
    IMIncomingMessagePtr message = newMessage();
    QString chat;
    std::uint32_t flags = 0;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        m->text = p->text;
        m->archiveId = latin1UpToZero(p->uniqueId);
        // In conference packets the sender field holds the chat. The person who wrote or acted is
        // named in the block.
        m->from = chat = p->sender;
        m->multichat = true;
        m->subject = chatName;
        flags = p->flags;
    }
    // A null sender or setMembers set to false leaves that field untouched, so an event without a
    // member list differs from one with an empty list.
    auto setMessage = [&](const QString& sender, const QList<QString>& members, bool setMembers) {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        if (!sender.isNull())
            m->sender = sender;
        if (setMembers)
            m->members = members;
    };
    // Typing and wake-up are decided by the flags before the type is looked at: for them the block
    // continues with just the sender, and no message is raised.
    if (flags & kFlagTyping) {
        session()->raise(&MMPObserver::handleTypingConference, chat, lps(s));
        return;
    }
    if (flags & kFlagWakeUp) {
        {
            IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
            p->chatSender = lps(s);
        }
        session()->raise(&MMPObserver::handleWakeUp, params);
        return;
    }
    switch (type) {
    case 0:
        setMessage(lps(s), {}, false);
        session()->raise(&MMPObserver::handleMultichatIncomingMessage, message);
        break;
    case 2:
    case 3:
    case 8: {
        // Read in a statement of its own. C++ does not fix the order in which arguments are
        // evaluated, and both reads advance the same stream.
        const QString member = lps(s);
        setMessage(member, readStringList(lpsb(s)), true);
        if (type == 2)
            session()->raise(&MMPObserver::handleMultichatMembers, chat, message);
        else if (type == 3)
            session()->raise(&MMPObserver::handleMultichatAddMembers, chat, message);
        else
            session()->raise(&MMPObserver::handleMultichatDelMembers, chat, message);
        break;
    }
    case 5:
        // The one who left is reported as the only entry of the member list, and the sender stays
        // unset.
        setMessage(QString(), {lps(s)}, true);
        session()->raise(&MMPObserver::handleMemberLeftMultichat, chat, message);
        break;
    case 6:
        session()->raise(&MMPObserver::handleMultichatDestroyed, chat);
        break;
    case 7:
        setMessage(lps(s), {}, false);
        session()->raise(&MMPObserver::handleMultichatInvite, chat, chatName, message);
        break;
    case 9:
        setMessage(lps(s), {}, false);
        session()->raise(&MMPObserver::handleSomeoneDeleteMeFromMultichat, chat, message);
        break;
    // Other types raise no event, but parseMessage still acknowledges the packet unless its flags
    // forbid that.
    default:
        break;
    }
}

void MMPParser::parseMessageStatus() {
    const std::uint32_t status = in().readUL();
    // The id must be taken before the key is forgotten. If sequence number 12 was sent for key
    // 500, answerId gives 500 here, but would give 12 after forgetAnswerKey.
    const std::uint32_t id = answerId();
    session()->forgetAnswerKey(currentPacket()->seq);
    const quint64 restored = session()->textAcknowledged(id, status);
    session()->raise(&MMPObserver::handleMessageAck, unsigned(id), unsigned(status));
    // A nonzero result adds a second event under that other id; the ordinary acknowledgement is
    // raised in either case.
    if (restored != 0)
        session()->raise(&MMPObserver::handleRestoredTextAck, restored, unsigned(status));
}

void MMPParser::parseSMSAck() {
    const std::uint32_t status = in().readUL();
    session()->raise(&MMPObserver::handleSMSAck, unsigned(currentPacket()->seq), unsigned(status));
}

void MMPParser::parseAuthorizeAck() {
    session()->raise(&MMPObserver::handleAuthorizeAck, lps(in()));
}

bool MMPParser::decodeMimeBody(const QByteArray& body, const QList<QByteArray>& contentType,
                               QByteArray& out) {
    // The comparison is exact and looks at the second value only. Another spelling, another
    // position or a missing charset means Base64.
    if (contentType.size() >= 2 && contentType.at(1) == "charset=CP-1251") {
        out = body;
        return true;
    }
    out = QByteArray::fromBase64(body);
    return false;
}

void MMPParser::parseOfflineMessage() {
    QByteArray offlineId;
    // Copied as raw bytes, not turned into hex as for live messages, because the id is handed on
    // to offlineMessageReceipt for the deletion on the server.
    if (const uchar* id = in().take(8))
        offlineId = QByteArray(reinterpret_cast<const char*>(id), 8);
    const QByteArray document = lpsb(in());
    QMHttpPacketReader reader;
    // A document that cannot be read stays on the server: deleting it there would lose the message.
    if (offlineId.isEmpty() || !reader.parse(document))
        return;
    const QMHttpPacketHeader& header = reader.root.header;
    const QString date = QString::fromUtf8(header.value("Date", ""));
    const QString from = QString::fromUtf8(header.value("From", ""));
    const QString sender = QString::fromUtf8(header.value("Sender", ""));
    const QString subject = header.decodedValue("Subject");
    bool ok = false;
    // The header holds hex digits: "200000" sets kFlagCp1251. A missing or unreadable value gives
    // 0, which selects UTF-16 below.
    const std::uint32_t flags = QString::fromLatin1(header.value("X-KVIM-Flags", "")).toUInt(&ok, 16);
    // The default -1 marks a message outside any conference. Type 0 is a real type, so it cannot
    // serve as the default.
    const int multichatType = QString::fromLatin1(header.value("X-KVIM-Multichat-Type", "-1")).toInt();
    // Lower case, like the hex ids parseMessage builds for live messages.
    const QString archiveId = QString::fromUtf8(header.value("X-KVIM-Arch-Id", "")).toLower();

    QByteArray content;
    QString xml;
    bool authRequest = false;
    QString nickname;
    QString authText;
    const QMHttpPacketHeaderArgument* type = header.argument("Content-Type");
    if (type && !type->values.isEmpty()) {
        const QByteArray kind = type->values.value(0);
        if (kind == "text/plain") {
            decodeMimeBody(reader.root.body, type->values, content);
        } else if (kind == "application/x-kvim-auth-req") {
            authRequest = true;
            if (!decodeMimeBody(reader.root.body, type->values, content))
                readAuthBlock(content, false, nickname, authText);
        } else {
            // For other content types the parts are searched. Parts without a Content-Type are
            // skipped, and if several parts match the same kind, the last one wins.
            for (const QMHttpPacketPart& part : reader.root.parts) {
                const QMHttpPacketHeaderArgument* pt = part.header.argument("Content-Type");
                if (!pt)
                    continue;
                if (!pt->parameter("application/x-kvim+xml").isEmpty()) {
                    const qsizetype zero = part.body.indexOf('\0');
                    xml = QString::fromUtf8(zero >= 0 ? part.body.left(zero) : part.body);
                } else if (!pt->parameter("text/plain").isEmpty()) {
                    decodeMimeBody(part.body, pt->values, content);
                }
            }
        }
    }
    (void)ok;
    QString text;
    if (authRequest)
        text = authText; // a request carries its lines, never the raw block
    else
        text = (flags & kFlagCp1251) ? fromWindows1251(content) : fromUtf16Le(content);

    // The server drops its copy (0x101E) only once the app has the message on disk: the receipt
    // travels with the message and sends the deletion when it is confirmed.
    IMIncomingMessagePtr message = newMessage();
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        m->receipt = session()->offlineMessageReceipt(offlineId);
        m->offline = true;
        m->text = text;
        m->dateText = date;
        m->archiveId = archiveId;
        m->multichat = multichatType != -1;
        m->from = from;
        m->sender = sender;
        // In an offline request the sender field carries the nickname, or the address when there
        // is none. The address itself still reaches the observer as the first argument of
        // handleAuthMessage.
        if (authRequest) {
            m->authRequest = true;
            m->sender = nickname.isEmpty() ? from : nickname;
            m->nickname = m->sender;
        } else {
            m->subject = subject;
            m->xml = xml;
            m->multichatType = multichatType;
        }
    }
    if (authRequest)
        session()->raise(&MMPObserver::handleAuthMessage, from, message);
    else
        session()->raise(&MMPObserver::handleIncomingOfflineMessage, message);
}

} // namespace MPL
