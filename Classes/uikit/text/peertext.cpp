#include "Classes/uikit/text/peertext.h"

#include <QList>
#include <algorithm>

namespace uikit::text {

namespace {

enum class Opener { Embedding, Override, Isolate };

constexpr char16_t kLre = u'\u202A', kRle = u'\u202B', kPdf = u'\u202C', kLro = u'\u202D', kRlo = u'\u202E';
constexpr char16_t kLri = u'\u2066', kRli = u'\u2067', kFsi = u'\u2068', kPdi = u'\u2069';

bool endsParagraph(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\u001C' || c == u'\u001D' || c == u'\u001E' ||
           c == u'\u0085';
}

} // namespace

QString withoutBidiOverrides(const QString& text) {
    // Most texts have no explicit direction marks at all: those are given back as they are.
    const auto isMark = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= kLre && u <= kRlo) || (u >= kLri && u <= kPdi);
    };
    if (std::none_of(text.cbegin(), text.cend(), isMark)) {
        return text;
    }
    // The positions of the openers still open, with their kind; the characters to drop.
    struct Open {
        qsizetype at;
        Opener kind;
    };
    QList<Open> open;
    QList<bool> drop(text.size(), false);
    bool any = false;
    const auto dropUnclosed = [&] {
        for (const Open& o : std::as_const(open)) {
            drop[o.at] = true;
            any = true;
        }
        open.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case kLre:
        case kRle:
            open.append({i, Opener::Embedding});
            break;
        case kLro:
        case kRlo:
            open.append({i, Opener::Override});
            drop[i] = any = true;
            break;
        case kLri:
        case kRli:
        case kFsi:
            open.append({i, Opener::Isolate});
            break;
        case kPdf:
            // Ends the innermost embedding or override, never one outside the innermost isolate.
            if (!open.isEmpty() && open.last().kind != Opener::Isolate) {
                if (open.takeLast().kind == Opener::Override) {
                    drop[i] = true;
                }
            } else {
                drop[i] = any = true;
            }
            break;
        case kPdi: {
            qsizetype isolate = open.size() - 1;
            while (isolate >= 0 && open[isolate].kind != Opener::Isolate) {
                --isolate;
            }
            if (isolate < 0) {
                drop[i] = any = true;
                break;
            }
            // What the isolate holds and leaves open is unpaired.
            for (qsizetype k = isolate + 1; k < open.size(); ++k) {
                drop[open[k].at] = any = true;
            }
            open.resize(isolate);
            break;
        }
        default:
            if (endsParagraph(text.at(i))) {
                dropUnclosed();
            }
            break;
        }
    }
    dropUnclosed();
    if (!any) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!drop[i]) {
            out.append(text.at(i));
        }
    }
    return out;
}

QString isolatedPeerText(const QString& text) {
    return QChar(kFirstStrongIsolate) + withoutBidiOverrides(text) + QChar(kPopDirectionalIsolate);
}

QString cappedText(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars || maxChars <= 0) {
        return maxChars <= 0 ? QString() : text;
    }
    qsizetype end = maxChars - 1; // room for the ellipsis
    // Back to the start of a whole character: not between a surrogate pair, nor before a combining mark.
    while (end > 0 && (text.at(end).isLowSurrogate() || text.at(end).isMark() ||
                       text.at(end).unicode() == 0x200D || text.at(end - 1).unicode() == 0x200D)) {
        --end;
    }
    return text.left(end) + QChar(u'\u2026');
}

} // namespace uikit::text
