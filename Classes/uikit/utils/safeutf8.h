// Turns the body of a server reply into text even when it is not valid UTF-8: first every invalid byte
// sequence becomes "?", then, as a last resort, C escapes in the body are decoded. A body that needed
// repair is reported once to the diagnostics sink and leaves a small, redacted dump in the logs folder.
// Runs on the caller's thread; the dump counter is atomic.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace uikit {

struct Utf8Repair {
    int fixed = 0;
    int fixlevel = 0;
    int levelFailed = 0;
    int validOrgBuffer = 1;
    int exception = 0;
    bool containsServerResponse = false;
};

struct Utf8Context {
    QString callerFunction;
    QString contentType;
    QString contentEncoding;
    int responseLength = 0;
};

class SafeUtf8 {
public:
    // Where dumps go ("<folder>/badBuffer_<time>_<n>.dump"); empty: no dumps. The folder is not created.
    static void setDumpFolder(const QString& folder);
    // Receives one diagnostics line per repaired body.
    static void setReportSink(std::function<void(const QString&)> sink);
    // Network state text for the report.
    static void setNetworkStatusProvider(std::function<QString()> provider);

    // May change `bytes` while repairing them. Null when the body stays unreadable.
    static QString convert(QByteArray& bytes, const Utf8Context& context, Utf8Repair* repair = nullptr);
    // The same on a copy.
    static QString convertReadOnly(const QByteArray& bytes, const Utf8Context& context,
                                   Utf8Repair* repair = nullptr);

    // Every invalid UTF-8 sequence replaced by "?" in place; returns the number of replacements.
    static int replaceInvalidSequences(QByteArray& bytes);
    // The dump's content: the body with letters, digits and whole characters masked, capped in size, so
    // that no token or message text is kept while the broken bytes stay visible.
    static QByteArray redactedDump(const QByteArray& bytes);
    static constexpr qsizetype kDumpCap = 16 * 1024;
};

} // namespace uikit
