// Readers of presence, directory answers, contact acknowledgements and call set-up.
#include "mprotolib/mmp/mmpparser.h"

#include "mprotolib/mmp/mmpsession.h"
#include "mprotolib/mmp/mmpstatuscodes.h"
#include "qmlib/combaselib/system/qmplatform.h"

#include <QHash>

namespace MPL {

namespace mmpread {
// These are declared here and not through a header, so the names and parameter types must stay
// equal to those of the definitions, or the program no longer links.
QString lps(QMBytesStream& s);
QString lps16(QMBytesStream& s);
QByteArray lpsb(QMBytesStream& s);
bool fitsLPS(const QMBytesStream& s);
bool fitsUL(const QMBytesStream& s);
} // namespace mmpread

using namespace mmpread;

// --- presence -----------------------------------------------------------------------------------------

void MMPParser::parseUserStatus() {
    MMPUserStatusChange change;
    // The reads follow the order of the fields in the packet, and each one moves the stream on. A
    // read that is added, dropped or swapped shifts every field after it.
    const std::uint32_t word = in().readUL();
    change.statusUri = lps(in());
    change.statusTitle = lps16(in());
    change.statusDesc = lps16(in());
    change.email = lps(in());
    change.features = in().readUL();
    change.clientId = lps(in());
    // The top bit is the invisible mark, never part of the code.
    change.status = word & 0xFFFFFFu;
    // Keep this between the mask and callCapability: it works on the masked code, and the
    // capability is worked out from change.status as it stands afterwards.
    statusFromUri(change.statusUri, change.status);
    // For a word of 0x80000001 the status is 1 and the invisible mark is set. Bits 24 to 30 end up
    // in neither field.
    change.invisibleBit = word & 0x80000000u;
    const MMPCallCapability cap = callCapability(change.status, change.features, change.email);
    change.voice = cap.voice;
    change.video = cap.video;
    session()->raise(&MMPObserver::handleUserStatusChange, change);
}

void MMPParser::parseUserExtStatus() {
    const QString email = lps(in());
    const QMStringHash values = readKeyValueBlock(in());
    session()->raise(&MMPObserver::handleUserExtStatusChange, email, values);
}

void MMPParser::parseMicroblog() {
    IMMicropostMessage post;
    // Both halves of the post's id are kept as separate words, in the order in which they arrive.
    post.flags = in().readUL();
    post.author = lps(in());
    post.micropostId1 = in().readUL();
    post.micropostId2 = in().readUL();
    post.time = in().readUL();
    post.text = lps16(in());
    session()->raise(&MMPObserver::handleUserBlogStatus, post);
}

// --- directory and acknowledgements -------------------------------------------------------------------

namespace {

// The answer names its own columns, so a row can only be read through this list. Other stands for
// any unknown name: its value is still taken from the stream, then dropped by apply().
enum class Column {
    Username,
    Domain,
    Nickname,
    FirstName,
    LastName,
    Sex,
    Birthday,
    CityId,
    Location,
    Zodiac,
    BMonth,
    BDay,
    CountryId,
    Phone,
    Status,
    StatusUri,
    StatusTitle,
    StatusDesc,
    Other,
};

// The table is built on the first call and then shared. The lookup is case-sensitive, and the
// names do not follow one style ("City_ID" but "Country_id"), so they must be spelled exactly as
// the server sends them.
Column columnFor(const QString& name) {
    static const QHash<QString, Column> columns = {
        {"Username", Column::Username},
        {"Domain", Column::Domain},
        {"Nickname", Column::Nickname},
        {"FirstName", Column::FirstName},
        {"LastName", Column::LastName},
        {"Sex", Column::Sex},
        {"Birthday", Column::Birthday},
        {"City_ID", Column::CityId},
        {"Location", Column::Location},
        {"Zodiac", Column::Zodiac},
        {"BMonth", Column::BMonth},
        {"BDay", Column::BDay},
        {"Country_id", Column::CountryId},
        {"Phone", Column::Phone},
        {"MMP_status", Column::Status},
        {"status_uri", Column::StatusUri},
        {"status_title", Column::StatusTitle},
        {"status_desc", Column::StatusDesc},
    };
    return columns.value(name, Column::Other);
}

// Picks the reader for a column's values: lps16 for the columns listed here, lps for the rest. A
// column on the wrong side is decoded in the wrong encoding.
bool isUtf16(Column c) {
    return c == Column::Nickname || c == Column::FirstName || c == Column::LastName ||
           c == Column::Location || c == Column::StatusTitle || c == Column::StatusDesc;
}

// Stores one value in the row. Numbers go through toInt(), which gives 0 for empty or non-numeric
// text.
void apply(MMPContactInfo& r, Column c, const QString& v) {
    switch (c) {
    case Column::Username:
        r.username = v;
        break;
    case Column::Domain:
        r.domain = v;
        // The address is put together when the domain arrives, from the username set so far, so
        // Username has to precede Domain. The two-argument arg() fills both places in one pass, so
        // a percent sign in the username is not taken for a placeholder.
        r.email = QStringLiteral("%1@%2").arg(r.username, v);
        break;
    case Column::Nickname:
        r.nickname = v;
        break;
    case Column::FirstName:
        r.firstName = v;
        break;
    case Column::LastName:
        r.lastName = v;
        break;
    case Column::Sex:
        r.sex = v.toInt();
        break;
    case Column::Birthday: {
        r.birthday = v;
        // "1990-05-17" gives 1990, 5 and 17. value() returns an empty string past the end, so
        // "1990" sets the year alone, and "-05-17" leaves the year untouched. BMonth and BDay
        // write the same fields, so the later column wins.
        const QStringList parts = v.split(QLatin1Char('-'));
        if (!parts.value(0).isEmpty())
            r.birthYear = parts.value(0).toInt();
        if (!parts.value(1).isEmpty())
            r.birthMonth = parts.value(1).toInt();
        if (!parts.value(2).isEmpty())
            r.birthDay = parts.value(2).toInt();
        break;
    }
    case Column::CityId:
        r.cityId = v.toInt();
        break;
    case Column::Location:
        r.location = v;
        break;
    case Column::Zodiac:
        r.zodiac = v.toInt();
        break;
    case Column::BMonth:
        r.birthMonth = v.toInt();
        break;
    case Column::BDay:
        r.birthDay = v.toInt();
        break;
    case Column::CountryId:
        r.countryId = v.toInt();
        break;
    case Column::Phone:
        r.phone = v;
        break;
    case Column::Status:
        r.status = v;
        break;
    case Column::StatusUri:
        r.statusUri = v;
        break;
    case Column::StatusTitle:
        r.statusTitle = v;
        break;
    case Column::StatusDesc:
        r.statusDesc = v;
        break;
    case Column::Other:
        break;
    }
}

} // namespace

// Reads a result word, a column count, two words that are dropped, the column names and then rows
// of values until the body runs out. A result of 2 or more raises nothing.
void MMPParser::parseAnketaInfo() {
    const std::uint32_t result = in().readUL();
    if (result >= 2)
        return;
    const std::uint32_t columnCount = in().readUL();
    in().readUL();
    in().readUL();
    // Every column name takes at least its length word: a count beyond the body is damage.
    QList<Column> columns;
    for (std::uint32_t i = 0; i < columnCount && fitsLPS(in()); ++i)
        columns.append(columnFor(lps(in())));
    // When a name repeats, only its last column is used.
    QList<bool> used(columns.size(), true);
    // For Username, Phone, Username the marks become false, true, true. Other is exempt because
    // different unknown names share it.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        for (qsizetype j = i + 1; j < columns.size(); ++j) {
            if (columns.at(j) == columns.at(i) && columns.at(i) != Column::Other)
                used[i] = false;
        }
    }
    // The rows are borrowed from this pool, so it is emptied before the first take().
    infoPool_.clear();
    QList<MMPContactInfo*> rows;
    // A row needs more than one byte for each column. Without columns a row would consume nothing,
    // so that case never enters the loop.
    while (!columns.isEmpty() && in().length() > columns.size()) {
        const int before = in().length();
        MMPContactInfo* row = infoPool_.take();
        for (qsizetype j = 0; j < columns.size(); ++j) {
            const Column c = columns.at(j);
            // The value is read even when it is not used, which keeps the next columns aligned.
            const QString v = isUtf16(c) ? lps16(in()) : lps(in());
            if (used.at(j))
                apply(*row, c, v);
        }
        rows.append(row);
        // A row that took nothing from the stream ends the loop, which would otherwise never
        // finish.
        if (in().length() == before)
            break;
    }
    const std::uint32_t id = answerId();
    session()->forgetAnswerKey(currentPacket()->seq);
    // The rows point into infoPool_, which is cleared straight after this call, so a handler must
    // copy what it wants to keep.
    session()->raise(&MMPObserver::handleWpResult, unsigned(id), rows);
    infoPool_.clear();
}

void MMPParser::parseAddContactAck() {
    const std::uint32_t result = in().readUL();
    const std::uint32_t contactId = in().readUL();
    const QString text = lps(in());
    // The result is passed on unjudged, failures included. The packet's sequence number tells the
    // receiver which request was answered.
    session()->raise(&MMPObserver::handleAddContactAck, unsigned(currentPacket()->seq), unsigned(result),
                     unsigned(contactId), text);
}

void MMPParser::parseModifyContactAck() {
    const std::uint32_t result = in().readUL();
    session()->raise(&MMPObserver::handleModifyContactAck, unsigned(currentPacket()->seq), unsigned(result));
}

// --- calls --------------------------------------------------------------------------------------------

void MMPParser::parseVoiceSessionAnswer() {
    const QString peer = session()->takeVoiceRequest(currentPacket()->seq);
    const QByteArray sessionId = lpsb(in());
    const QByteArray third = lpsb(in());
    const QString stun = lps(in());
    const QString udp = lps(in());
    const QString tcp = lps(in());
    IMUdpMediaConfig config(sessionId, sessionId, third, stun, udp, tcp);
    config.peer = peer;
    // Chosen before the config is raised, remembered and sent, so all three carry the same number.
    // parseUdpMediaAck later checks it through isKnownCall.
    config.requestNumber = std::uint32_t(QMPlatform::random());
    session()->raise(&MMPObserver::handleVoipSession, config);
    // An answer that matches no request has nobody to offer the call to.
    if (!config.corrupted() && !peer.isEmpty()) {
        // The call is remembered before the request goes out, so that its acknowledgement can be
        // matched.
        session()->rememberCall(config);
        session()->sendUdpMediaRequest(config);
    }
}

void MMPParser::parseUdpMedia() {
    const QString peer = lps(in());
    const std::uint32_t requestNumber = in().readUL();
    if (in().readUL() != 8)
        return;
    in().readUL();
    in().readUL();
    in().skip(int(std::min<std::uint32_t>(in().readUL(), std::uint32_t(in().length()))));
    const QByteArray sessionId = lpsb(in());
    if (in().readUL() != 4)
        return;
    const std::uint32_t kind = in().readUL();
    if (kind != 1 && kind != 2)
        return;
    if (in().readUL() == 0)
        return;
    // Counts the strings that follow; the first two are required. With n = 3 the stun string is
    // read while udp and tcp stay empty, and strings after the fifth are left unread.
    const std::uint32_t n = in().readUL();
    if (n < 2)
        return;
    const QByteArray first = lpsb(in());
    const QByteArray third = lpsb(in());
    const QString stun = n >= 3 ? lps(in()) : QString();
    const QString udp = n >= 4 ? lps(in()) : QString();
    const QString tcp = n >= 5 ? lps(in()) : QString();
    IMUdpMediaConfig config(first, sessionId, third, stun, udp, tcp);
    config.peer = peer;
    config.requestNumber = requestNumber;
    // Remembered before the event is raised, so the call is already known while handlers run.
    session()->rememberCall(config);
    session()->raise(&MMPObserver::handleUdpMedia, config);
}

void MMPParser::parseUdpMediaAck() {
    const QString peer = lps(in());
    const std::uint32_t status = in().readUL();
    const std::uint32_t requestNumber = in().readUL();
    if (in().readUL() != 8)
        return;
    if (in().readUL() < 4)
        return;
    if (in().readUL() < 4)
        return;
    // A length of 0 reads nothing and 4 reads one word. Any other length is skipped, but no
    // further than the body goes: 500 with 20 bytes left skips 20.
    const std::uint32_t itemLength = in().readUL();
    if (itemLength == 4)
        in().readUL();
    else if (itemLength != 0)
        in().skip(int(std::min<std::uint32_t>(itemLength, std::uint32_t(in().length()))));
    const QByteArray sessionId = lpsb(in());
    in().skip(std::min(4, in().length()));
    const std::uint32_t kind = in().readUL();
    // Only the other side of a call this session knows may accept, end or steer it.
    if (!session()->isKnownCall(sessionId, peer, requestNumber))
        return;
    // For these kinds the status decides: 0 declines, 1 accepts and 6 closes. Other values raise
    // nothing.
    if (kind == 1 || kind == 2) {
        if (status == 0)
            session()->raise(&MMPObserver::handleUdpMediaAckStatusDecline, sessionId);
        else if (status == 1)
            session()->raise(&MMPObserver::handleUdpMediaAckStatusOk, sessionId);
        else if (status == 6)
            session()->raise(&MMPObserver::handleUdpMediaAckStatusClose, sessionId);
        return;
    }
    // Here the status is ignored and the rest of the body is the signalling data, read only once
    // the call has been recognised.
    if (kind == 3)
        session()->raise(&MMPObserver::handleUdpMediaAckSignallingJson, sessionId, lpsb(in()));
}

} // namespace MPL
