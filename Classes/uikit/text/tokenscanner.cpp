#include "Classes/uikit/text/tokenscanner.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>
#include <vector>

namespace uikit::text {

namespace {

bool isStop(QChar c) {
    switch (c.unicode()) {
    case u' ':
    case u',':
    case u'\'':
    case u'"':
    case u'>':
    case u']':
    case u')':
    case u'\n':
    case u'\r':
        return true;
    default:
        return false;
    }
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

const QRegularExpression& phonePattern() {
    static const QRegularExpression re(
        QStringLiteral("(\\+?(?:(?:(?:[\\(\\)\\.\\-\\/\\\\ ]?[0-9][\\(\\)\\.\\-\\/\\\\ "
                       "]?){3,4})?(?:[\\(\\)\\.\\-\\/\\\\ ]?[0-9]"
                       "[\\(\\)\\.\\-\\/\\\\ ]?){7,9})|(?:(?:[\\(\\)\\.\\-\\/\\\\ "
                       "]?[0-9][\\(\\)\\.\\-\\/\\\\ ]?){3,4}[A-Z](?:"
                       "[\\(\\)\\.\\-\\/\\\\ ]?[A-Z0-9][\\(\\)\\.\\-\\/\\\\ ]?){6}\\b))"));
    return re;
}

// No phone number matched by the pattern is longer than this: "+", 13 digit units of up to 3 characters.
constexpr qsizetype kLongestPhone = 40;

bool mayStartPhone(QChar c) {
    return isAsciiDigit(c) || c == u'+' || c == u'(' || c == u')' || c == u'.' || c == u'-' || c == u'/' ||
           c == u'\\' || c == u' ';
}

// Link detection inside one word (a run of characters that are not stop characters). Each position of
// the word answers in constant time whether a link starts there; every link ends at the word's last
// character that is not a full stop.
class WordLinks {
public:
    WordLinks(const QString& s, qsizetype begin, qsizetype end) : s_(s), begin_(begin), end_(end) {
        last_ = end - 1;
        while (last_ >= begin && s[last_] == u'.') {
            --last_;
        }
        const auto n = static_cast<size_t>(end - begin);
        firstSepAfter_.assign(n + 1, -1);
        // A "://" at k counts when the character before it starts inside the word and is not a full stop.
        for (qsizetype p = end - 1; p >= begin; --p) {
            qsizetype next = firstSepAfter_[idx(p + 1)];
            const qsizetype k = p + 1;
            if (k + 2 < end && s[k] == u':' && s[k + 1] == u'/' && s[k + 2] == u'/' && s[k - 1] != u'.') {
                next = k;
            }
            firstSepAfter_[idx(p)] = next;
        }
        // For each position, whether the dotted-name form can start there: the rest of its label, then
        // labels joined by single full stops up to one whose first character is not a digit.
        dottedOk_.assign(n + 1, false);
        bool okAfterThisLabel = false; // for the label being walked (right to left)
        qsizetype labelEnd = end;      // exclusive end of the current label
        for (qsizetype p = end - 1; p >= begin; --p) {
            if (s[p] == u'.') {
                // The label that starts at p + 1 is [p + 1, labelEnd).
                const bool nextEmpty = (p + 1 == labelEnd);
                const bool nextGoodStart = !nextEmpty && !isAsciiDigit(s[p + 1]);
                okAfterThisLabel = !nextEmpty && (nextGoodStart || okAfterThisLabel);
                labelEnd = p;
                dottedOk_[idx(p)] = false;
                continue;
            }
            dottedOk_[idx(p)] = okAfterThisLabel;
        }
    }

    // End (exclusive) of the link that starts at p, or -1.
    qsizetype linkAt(qsizetype p) const {
        if (last_ < p) {
            return -1;
        }
        const qsizetype e = last_;
        const qsizetype k = firstSepAfter_[idx(p)];
        if (k >= 0 && k + 3 <= e) {
            return e + 1;
        }
        if (startsWithAt(p, u"www.") && e >= p + 4) {
            return e + 1;
        }
        for (const char16_t* scheme : {u"yav:", u"mailto:", u"tel:", u"sms:"}) {
            const qsizetype len = static_cast<qsizetype>(std::char_traits<char16_t>::length(scheme));
            if (startsWithAt(p, scheme) && e >= p + len) {
                return e + 1;
            }
        }
        if (dottedOk_[idx(p)]) {
            return e + 1;
        }
        return -1;
    }

private:
    size_t idx(qsizetype p) const { return static_cast<size_t>(p - begin_); }
    bool startsWithAt(qsizetype p, const char16_t* what) const {
        for (qsizetype i = 0; what[i]; ++i) {
            if (p + i >= end_ || s_[p + i].unicode() != what[i]) {
                return false;
            }
        }
        return true;
    }

    const QString& s_;
    qsizetype begin_;
    qsizetype end_;
    qsizetype last_;
    std::vector<qsizetype> firstSepAfter_;
    std::vector<bool> dottedOk_;
};

} // namespace

qsizetype phoneNumberAt(const QString& text, qsizetype pos) {
    if (pos >= text.size() || !mayStartPhone(text[pos])) {
        return 0;
    }
    // The pattern's reach is bounded, so a window a little longer than the longest match (the word
    // boundary of a vanity number looks one character further) gives the same match.
    const QString window = text.mid(pos, kLongestPhone + 2);
    const auto m = phonePattern().match(window, 0, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.capturedLength() == 0) {
        return 0;
    }
    return m.capturedLength();
}

bool isPhoneNumber(const QString& token) {
    if (token.isEmpty() || token.size() > kLongestPhone) {
        return false;
    }
    const auto m = phonePattern().match(token);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == token.size();
}

void scanTokens(const QString& text, const QStringList& emoticonCodes, PhoneMode phones,
                const std::function<void(const Token&)>& onToken) {
    // Emoticon codes by first character, in their order of preference.
    QHash<QChar, QStringList> codesByFirst;
    for (const QString& code : emoticonCodes) {
        if (!code.isEmpty()) {
            codesByFirst[code[0]].append(code);
        }
    }

    const qsizetype n = text.size();
    qsizetype wordBegin = -1;
    qsizetype wordEnd = -1;
    std::optional<WordLinks> word;
    qsizetype p = 0;
    while (p < n) {
        if (!isStop(text[p])) {
            if (p >= wordEnd) {
                wordBegin = p;
                wordEnd = p;
                while (wordEnd < n && !isStop(text[wordEnd])) {
                    ++wordEnd;
                }
                word.emplace(text, wordBegin, wordEnd);
            }
            const qsizetype linkEnd = word->linkAt(p);
            if (linkEnd > p) {
                onToken({p, linkEnd - p});
                p = linkEnd;
                continue;
            }
        }
        if (phones == PhoneMode::Anywhere) {
            const qsizetype len = phoneNumberAt(text, p);
            if (len > 0) {
                onToken({p, len});
                p += len;
                continue;
            }
        }
        const auto it = codesByFirst.constFind(text[p]);
        if (it != codesByFirst.constEnd()) {
            qsizetype matched = 0;
            for (const QString& code : *it) {
                if (QStringView(text).mid(p, code.size()) == code) {
                    matched = code.size();
                    break;
                }
            }
            if (matched > 0) {
                onToken({p, matched});
                p += matched;
                continue;
            }
        }
        ++p;
    }
}

const QString& topLevelDomains() {
    static const QString list = QStringLiteral(
        ".aero .biz .com .coop .edu .gov .info .int .jobs .mil .mobi .museum .name .net .org .pro .travel "
        ".ac "
        ".ad .ae .af .ag .ai .al .am .an .ao .aq .ar .au .aw .ax .az .ba .bb .bd .be .bf .bg .bh .bi .bj .bm "
        ".bn .bo .br .bs .bt .bv .bw .by .bz .ca .cd .cf .cg .ch .ci .ck .cl .cm .cn .co .cr .cu .cv .cx .cy "
        ".cz .de .dj .dk .dm .do .dz .ec .ee .eg .er .es .et .eu .fi .fj .fk .fm .fo .fr .ga .gb .gd .ge .gf "
        ".gg .gh .gi .gl .gm .gn .gp .gq .gr .gs .gt .gu .gw .gy .hk .hm .hn .hr .ht .hu .il .im .in .io .iq "
        ".ir .is .it .je .jm .jo .jp .ke .kg .kh .ki .km .kn .kr .kw .ky .kz .la .lb .lc .li .lk .lr .ls .lt "
        ".lu .lv .ly .ma .mc .md .mg .mh .mk .ml .mm .mn .mo .mp .mq .mt .mu .mv .mw .mx .my .mz .na .nc .ne "
        ".nf .ng .ni .nl .no .np .nr .nu .nz .om .pa .pe .pf .pg .ph .pk .pl .pm .pn .pr .ps .pt .pw .py .qa "
        ".re .ro .ru .rw .sa .sb .sc .sd .se .sg .sh .si .sj .sk .sl .sm .sn .sr .st .su .sv .sy .sz .tc .td "
        ".tf .tg .th .tj .tk .tl .tm .tn .tp .tr .tt .tv .tw .tz .ua .ug .uk .um .us .uy .uz .va .vc .ve .vg "
        ".vi .vn .vu .wf .ws .ye .yt .yu .za .zm .zw ");
    return list;
}

namespace {

bool isHex(QChar c) {
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isSchemeChar(QChar c, bool first) {
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return first ? alpha : (alpha || isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.');
}

// The characters that may stand in an address as written: RFC 2396's unreserved, reserved and escaped.
bool isUrlChar(QChar c) {
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) {
        return false;
    }
    switch (c.unicode()) {
    case u'<':
    case u'>':
    case u'"':
    case u'{':
    case u'}':
    case u'|':
    case u'\\':
    case u'^':
    case u'`':
    case u'[':
    case u']':
        return false;
    default:
        return true;
    }
}

} // namespace

bool parseStrictUrl(const QString& text, ParsedUrl* out) {
    if (text.isEmpty()) {
        return false;
    }
    int hashes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!isUrlChar(c)) {
            return false;
        }
        if (c == u'%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))) {
            return false;
        }
        if (c == u'#' && ++hashes > 1) {
            return false;
        }
    }
    ParsedUrl url;
    qsizetype rest = 0;
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0) {
        bool scheme = true;
        for (qsizetype i = 0; i < colon && scheme; ++i) {
            scheme = isSchemeChar(text[i], i == 0);
        }
        if (scheme) {
            url.scheme = text.left(colon);
            rest = colon + 1;
        }
    }
    if (text.mid(rest, 2) == QLatin1String("//")) {
        url.hasAuthority = true;
        qsizetype end = rest + 2;
        while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') {
            ++end;
        }
        QString authority = text.mid(rest + 2, end - rest - 2);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            authority = authority.mid(at + 1);
        }
        const qsizetype portColon = authority.lastIndexOf(u':');
        if (portColon >= 0) {
            authority = authority.left(portColon);
        }
        url.host = authority;
    }
    if (out) {
        *out = url;
    }
    return true;
}

QString normalizeUrl(const QString& token) {
    ParsedUrl url;
    if (parseStrictUrl(token, &url) && !url.scheme.isEmpty()) {
        return token;
    }
    const QString candidate =
        (token.contains(u'@') ? QStringLiteral("mailto:") : QStringLiteral("http://")) + token;
    if (!parseStrictUrl(candidate, &url)) {
        return {};
    }
    if (!url.host.isEmpty()) {
        const QString label = url.host.mid(url.host.lastIndexOf(u'.') + 1);
        if (!topLevelDomains().contains(u'.' + label + u' ')) {
            return {};
        }
    }
    return candidate;
}

QString unletterPhoneNumber(const QString& text) {
    qsizetype firstLetter = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLetter()) {
            firstLetter = i;
            break;
        }
    }
    QString out;
    if (firstLetter < 0) {
        out = text;
    } else {
        static const char kKeypad[] = "22233344455566677778889999";
        const QString upper = text.toUpper();
        out = upper.left(firstLetter);
        for (qsizetype i = firstLetter; i < upper.size(); ++i) {
            const QChar c = upper[i];
            if (c >= u'A' && c <= u'Z') {
                out += QChar(kKeypad[c.unicode() - u'A']);
            } else {
                out += c;
            }
        }
    }
    return out.remove(u' ');
}

} // namespace uikit::text
