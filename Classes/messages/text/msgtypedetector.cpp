/*
 * Recognises file links with regular expressions built from two configured host names, and maps a
 * text or a MIME type to a message type number. The names sit in one process-wide record behind a
 * mutex, and the pattern is rebuilt from them on each call, so a change of hosts counts from the
 * next check. The type check and both link extractors share one unanchored search; the whole-text
 * check has its own anchored pattern.
 */
#include "Classes/messages/text/msgtypedetector.h"

#include "Classes/messages/processing/msgkinds.h"

#include <QMutex>
#include <QRegularExpression>

namespace {

struct Hosts {
    QMutex mutex;
    QString kvim = QStringLiteral("files.kvim.invalid");
    QString uvo = QStringLiteral("files.uvo.invalid");
};

Hosts& hosts() {
    static Hosts h;
    return h;
}

// The pattern writes the "files." label itself, so it is cut off here: files.kvim.invalid gives
// kvim.invalid. A host without the label passes through whole.
QString domainOf(const QString& host) {
    return host.startsWith(QLatin1String("files.")) ? host.mid(6) : host;
}

} // namespace

// Both names change under one lock, so a pattern is never built from one new and one old host.
void MCMsgTypeDetector::setFileHosts(const QString& kvimHost, const QString& uvoHost) {
    QMutexLocker lock(&hosts().mutex);
    hosts().kvim = kvimHost;
    hosts().uvo = uvoHost;
}

QString MCMsgTypeDetector::kvimFileHost() {
    QMutexLocker lock(&hosts().mutex);
    return hosts().kvim;
}

// The optional outer groups take in the blanks around a link, so callers trim captured(0). The
// mutex is not recursive: code that holds it must not call this method or kvimFileHost().
QString MCMsgTypeDetector::linkToFileKorvelRegex() {
    QMutexLocker lock(&hosts().mutex);
    // The host names are escaped: a look-alike host must never count as a file host.
    return QStringLiteral("(\\s+)?http://files\\.(%1|%2)/(\\S+)(\\s+)?")
        .arg(QRegularExpression::escape(domainOf(hosts().kvim)),
             QRegularExpression::escape(domainOf(hosts().uvo)));
}

QStringList MCMsgTypeDetector::fileMsgPatterns() {
    const QString link = linkToFileKorvelRegex();
    return {
        QStringLiteral("^%1$").arg(link),
        QStringLiteral("^(\\s+)?You have received (an image|a video)(%1)((\\s+)?\\(Sent by UVO\\))?(\\s+)?$")
            .arg(link)};
}

bool MCMsgTypeDetector::isTextContainsLinkToFile(const QString& text) {
    const QRegularExpression whole(fileMsgPatterns().constFirst(), QRegularExpression::CaseInsensitiveOption);
    int matches = 0;
    // The pattern is anchored at both ends, so the count is 0 or 1; a second word after the link
    // gives 0.
    for (auto it = whole.globalMatch(text); it.hasNext(); it.next()) {
        ++matches;
    }
    return matches == 1;
}

bool MCMsgTypeDetector::isLinkToFile(const QString& text) {
    return matchForFileUrlStringFromText(text).hasMatch();
}

QRegularExpressionMatch MCMsgTypeDetector::matchForFileUrlStringFromText(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return {};
    }
    const QRegularExpression pattern(linkToFileKorvelRegex(), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text);
}

std::int32_t MCMsgTypeDetector::messageTypeForText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return 0;
    }
    // The link need not stand alone: a sentence with a file link in it is a File too.
    return isLinkToFile(trimmed) ? std::int32_t(MCMsgType::File) : std::int32_t(MCMsgType::Text);
}

std::int32_t MCMsgTypeDetector::messageTypeForMimeType(const QString& mimeType) {
    const QString type = mimeType.trimmed().toLower();
    if (type.isEmpty()) {
        return 0;
    }
    if (type.startsWith(QLatin1String("image"))) {
        return std::int32_t(MCMsgType::Photo);
    }
    if (type.startsWith(QLatin1String("video"))) {
        return std::int32_t(MCMsgType::Video);
    }
    return std::int32_t(MCMsgType::File);
}

QString MCMsgTypeDetector::getFilesKorvelURLStringFromText(const QString& text) {
    const QRegularExpressionMatch match = matchForFileUrlStringFromText(text.trimmed());
    if (!match.hasMatch()) {
        return {};
    }
    // The link goes into a request: without its surrounding blanks.
    const QString link = match.captured(0).trimmed();
    // A file id ends where the next parameter or path part begins.
    static const QRegularExpression fileId(QStringLiteral("fileId=([a-zA-Z\\d]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // On either host, a path of get?fileId=Ab12&x=1 yields the id Ab12, and the result is the KVIM
    // host followed by /Ab12.
    const QRegularExpressionMatch id = fileId.match(link);
    if (id.hasMatch() && !id.captured(1).trimmed().isEmpty()) {
        return QStringLiteral("http://%1/%2").arg(kvimFileHost(), id.captured(1));
    }
    return link;
}

QString MCMsgTypeDetector::fileUrlStringFromText(const QString& text) {
    const QRegularExpressionMatch match = matchForFileUrlStringFromText(text);
    return match.hasMatch() ? match.captured(0).trimmed() : QString();
}
