// Tells from a message text whether it is a file message (a link to one of the two networks' file
// hosts) and from a MIME type which kind of file message it is, and pulls the file link out of a text.
// The file hosts come from the configuration; their names are matched literally. Any thread after the
// hosts are set at start-up.
#pragma once

#include <QRegularExpressionMatch>
#include <QString>
#include <cstdint>

class MCMsgTypeDetector {
public:
    // The hosts of KVIM's and UVO's file services, "files." followed by a domain.
    static void setFileHosts(const QString& kvimHost, const QString& uvoHost);
    static QString kvimFileHost();

    // 0 for an empty text, 510 for a file link, else 100.
    static std::int32_t messageTypeForText(const QString& text);
    // 0 for an empty type; 500 for images, 501 for videos, else 510.
    static std::int32_t messageTypeForMimeType(const QString& mimeType);
    static bool isLinkToFile(const QString& text);
    static bool isSharedLocation(const QString&) { return false; }
    static QRegularExpressionMatch matchForFileUrlStringFromText(const QString& text);
    // The file link of a text, trimmed; a link with a file id is given in the KVIM host's form.
    static QString getFilesKorvelURLStringFromText(const QString& text);
    static QString fileUrlStringFromText(const QString& text);
    static QString linkToFileKorvelRegex();
    // The texts that are a file message and nothing else: the link alone, or the line a peer's client
    // sends with an image or a video ("You have received an image <link> (Sent by UVO)"). Made from the
    // hosts in force.
    static QStringList fileMsgPatterns();
    // True when the whole text is one file link (the first of those patterns).
    static bool isTextContainsLinkToFile(const QString& text);
};
