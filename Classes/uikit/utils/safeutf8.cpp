/*
 * Decoding is strict at first: a body that is valid UTF-8 is returned at once, with no dump and no
 * report. Otherwise the broken bytes are dumped, then patched in place and decoded again, and
 * unescaping is tried if that still fails. One report line closes the repair path. The sinks set
 * at start-up are shared by all callers behind one mutex, which is held just long enough to set or
 * copy them, so file writing and callbacks run unlocked.
 */
#include "Classes/uikit/utils/safeutf8.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QStringDecoder>
#include <atomic>
#include <cctype>

#include "Classes/uikit/data/encodings.h"
#include "platform/foundation/atomicfile.h"

namespace uikit {

namespace {

// The mutex guards the three fields below it; read or write them only while holding it.
struct Sinks {
    QMutex mutex;
    QString dumpFolder;
    std::function<void(const QString&)> report;
    std::function<QString()> networkStatus;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe.
Sinks& sinks() {
    static Sinks s;
    return s;
}

// Numbers the dump files, so two dumps written within the same second still get different names.
std::atomic<unsigned> g_dumpCounter{0};

// Length of the valid UTF-8 sequence at `i` (RFC 3629), or 0.
int validSequenceAt(const QByteArray& b, qsizetype i) {
    // Plain char may be signed, and then a byte such as 0xE2 would be negative and pass the c <
    // 0x80 test; the cast prevents that.
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(b[k]); };
    const qsizetype n = b.size();
    const unsigned char c = at(i);
    if (c < 0x80) {
        return 1;
    }
    int len = 0;
    // These bounds apply to the second byte alone. They narrow for four lead bytes: E0 80 80 and
    // F0 80 80 80 are overlong forms, ED A0 80 would be the surrogate U+D800, and F4 90 80 80
    // would lie above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the final else,
    // as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) {
            lo = 0xA0;
        } else if (c == 0xED) {
            hi = 0x9F;
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) {
            lo = 0x90;
        } else if (c == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the buffer is invalid; this test also keeps the reads below
    // inside the array.
    if (i + len > n) {
        return 0;
    }
    if (at(i + 1) < lo || at(i + 1) > hi) {
        return 0;
    }
    for (int k = 2; k < len; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return len;
}

// Strict decoding: nullopt at any error, rather than text with replacement characters. Stateless
// makes an incomplete sequence at the end count as an error instead of being held for a next call.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object and the work happens on conversion to QString, so hasError()
    // means something only after this line.
    QString out = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return out;
}

void writeDump(const QByteArray& bytes) {
    QString folder;
    {
        QMutexLocker lock(&sinks().mutex);
        folder = sinks().dumpFolder;
    }
    if (folder.isEmpty() || !QDir(folder).exists()) {
        return;
    }
    unsigned expected = g_dumpCounter.load();
    unsigned next = 0;
    // When another thread changes the counter first, the exchange fails and reloads expected, so
    // next must be computed again inside the loop. The number wraps to 1: 10000000 gives 10000001,
    // and the dump after that gives 1.
    do {
        next = (expected > 10000000u ? 0u : expected) + 1;
    } while (!g_dumpCounter.compare_exchange_weak(expected, next));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd-HH.mm.ss(t)"));
    // A failed write is of no consequence to the reply; the dump only helps diagnostics.
    platform::AtomicFile::write(
        QDir(folder).filePath(QStringLiteral("badBuffer_%1_%2.dump").arg(stamp).arg(next)),
        SafeUtf8::redactedDump(bytes));
}

} // namespace

void SafeUtf8::setDumpFolder(const QString& folder) {
    QMutexLocker lock(&sinks().mutex);
    sinks().dumpFolder = folder;
}

void SafeUtf8::setReportSink(std::function<void(const QString&)> sink) {
    QMutexLocker lock(&sinks().mutex);
    sinks().report = std::move(sink);
}

void SafeUtf8::setNetworkStatusProvider(std::function<QString()> provider) {
    QMutexLocker lock(&sinks().mutex);
    sinks().networkStatus = std::move(provider);
}

int SafeUtf8::replaceInvalidSequences(QByteArray& bytes) {
    int replaced = 0;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int len = validSequenceAt(bytes, i);
        if (len == 0) {
            bytes[i] = '?';
            ++replaced;
            ++i;
        } else {
            i += len;
        }
    }
    return replaced;
}

// The cap is tested before each step and a step adds at most four bytes, so the output can pass
// kDumpCap by up to three. The bytes 48 69 20 FF ("Hi ", then a broken byte) give "length 4", a
// newline and "xx \xff".
QByteArray SafeUtf8::redactedDump(const QByteArray& bytes) {
    QByteArray out = QByteArrayLiteral("length ") + QByteArray::number(bytes.size()) + '\n';
    qsizetype i = 0;
    while (i < bytes.size() && out.size() < kDumpCap) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const int len = validSequenceAt(bytes, i);
        if (len == 0) {
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
            ++i;
        } else if (len > 1) {
            out += '*';
            i += len;
        } else {
            // Only ASCII arrives here. Punctuation, spaces and newlines stay, which keeps the
            // structure of a JSON body readable; other characters below 0x20 become dots.
            out += (std::isalnum(c) ? 'x' : (c >= 0x20 || c == '\n' ? static_cast<char>(c) : '.'));
            ++i;
        }
    }
    return out;
}

// QByteArray shares its data until written to, so this copy costs a real duplication only when a
// repair changes bytes.
QString SafeUtf8::convertReadOnly(const QByteArray& bytes, const Utf8Context& context, Utf8Repair* repair) {
    QByteArray copy = bytes;
    return convert(copy, context, repair);
}

QString SafeUtf8::convert(QByteArray& bytes, const Utf8Context& context, Utf8Repair* repairOut) {
    Utf8Repair repair;
    // Filled in before the first decode, so the caller gets this flag for intact bodies too.
    repair.containsServerResponse = bytes.contains("statusCode") || bytes.contains("statusDetailCode");
    if (const auto text = decodeUtf8(bytes)) {
        if (repairOut) {
            *repairOut = repair;
        }
        return *text;
    }
    // Must come before the replacement below, which overwrites the very bytes the dump is meant to
    // show.
    writeDump(bytes);

    QString result;
    bool done = false;
    if (bytes.isEmpty()) {
        repair.validOrgBuffer = 0;
        done = true;
    }
    if (!done) {
        replaceInvalidSequences(bytes);
        if (const auto text = decodeUtf8(bytes)) {
            result = *text;
            repair.fixed = 1;
            repair.fixlevel = 1;
            done = true;
        }
    }
    if (!done) {
        // Last resort: escaped quotes removed, C escapes decoded.
        repair.fixlevel = 2;
        QByteArray source = bytes;
        // The longer pattern, three backslashes and a quote, has to go first; the shorter one
        // would otherwise take its tail and leave two backslashes behind.
        source.replace(QByteArrayLiteral("\\\\\\\""), QByteArray());
        source.replace(QByteArrayLiteral("\\\""), QByteArray());
        // Room for a fifth more than the source plus four: 100 bytes give a capacity of 124 and a
        // buffer of 125, whose last byte lies outside the capacity passed on.
        const auto capacity = static_cast<std::size_t>(static_cast<double>(source.size()) * 1.2) + 4;
        QByteArray buffer(static_cast<qsizetype>(capacity) + 1, '\0');
        const std::size_t written = data::unescapeCStringToUTF8(buffer.data(), capacity, source.constData());
        if (written == 0) {
            repair.levelFailed = 1;
        } else if (const auto text = decodeUtf8(buffer.left(static_cast<qsizetype>(written)))) {
            result = *text;
            repair.fixed = 1;
        }
    }

    std::function<void(const QString&)> report;
    std::function<QString()> network;
    {
        // The callbacks are copied here and called after the lock is released: QMutex is not
        // recursive, so a sink that called one of the setters under the lock would deadlock.
        QMutexLocker lock(&sinks().mutex);
        report = sinks().report;
        network = sinks().networkStatus;
    }
    if (report) {
        report(
            QStringLiteral("function:{safeConvertToUtf8}, callerFunction:{%1}, fixed:{%2}, fixlevel:{%3}, "
                           "levelFailed:{%4}, validOrgBuffer:{%5}, contentType:{%6}, contentEncoding:{%7}, "
                           "containsServerResponse:{%8}, dataLength:{%9}, responseLength:{%10}, "
                           "exception:{%11}, networkStatus:{%12}")
                .arg(context.callerFunction)
                .arg(repair.fixed)
                .arg(repair.fixlevel)
                .arg(repair.levelFailed)
                .arg(repair.validOrgBuffer)
                .arg(context.contentType, context.contentEncoding)
                .arg(repair.containsServerResponse ? 1 : 0)
                .arg(bytes.size())
                .arg(context.responseLength)
                .arg(repair.exception)
                .arg(network ? network() : QString()));
    }
    if (repairOut) {
        *repairOut = repair;
    }
    return result;
}

} // namespace uikit
