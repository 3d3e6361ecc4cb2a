/*
 * Cuts a message text into link, phone and emoticon tokens and turns a token into the address it
 * stands for. The scan walks the text once: on entering a word it builds a WordLinks, asks it from
 * left to right, and falls back to the phone pattern and the emoticon codes. It judges links by
 * shape alone, so a link-shaped token may still lead nowhere; normalizeUrl settles that with the
 * strict parser and the list of top-level domains. Nothing is kept between calls but constants.
 */
#include "Classes/uikit/text/tokenscanner.h"

#include <QHash>
#include <QRegularExpression>
#include <array>
#include <optional>
#include <vector>

namespace uikit::text {

namespace {

// These characters end a word and with it a link. Opening brackets are not among them, so one
// counts as part of the word it precedes.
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
    // Two forms are tried in turn: an optional "+" with 7 to 13 digits, or 3 to 4 digits, a
    // capital letter and 6 more capitals or digits. One separator may stand on either side of a
    // digit. Compiled once, on the first call.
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

// A cheap test that spares the pattern where it cannot match: both its forms begin with one of
// these characters.
bool mayStartPhone(QChar c) {
    return isAsciiDigit(c) || c == u'+' || c == u'(' || c == u')' || c == u'.' || c == u'-' || c == u'/' ||
           c == u'\\' || c == u' ';
}

// Link detection inside one word (a run of characters that are not stop characters). The scan asks
// about positions from left to right, so the word keeps a cursor into its few separators and full stops
// and answers each position in constant time; every link ends at the word's last character that is not
// a full stop.
class WordLinks {
public:
    // Keeps a reference to s, which must outlive the object. A word of nothing but full stops
    // leaves last_ at begin - 1, so linkAt finds nothing in it.
    WordLinks(const QString& s, qsizetype begin, qsizetype end) : s_(s), end_(end) {
        last_ = end - 1;
        while (last_ >= begin && s[last_] == u'.') {
            --last_;
        }
        for (qsizetype k = begin; k < end; ++k) {
            if (s[k] == u'.') {
                dots_.push_back(k);
            }
            // A "://" at k counts when the character before it is in the word and is not a full stop.
            if (k > begin && k + 2 < end && s[k] == u':' && s[k + 1] == u'/' && s[k + 2] == u'/' &&
                s[k - 1] != u'.') {
                seps_.push_back(k);
            }
        }
        // labelOk_[i]: the dotted-name form can start in label i (the text after the i-th full stop, the
        // word's start for i = 0): labels joined by single full stops follow, up to one whose first
        // character is not a digit.
        const size_t labels = dots_.size() + 1;
        labelOk_.assign(labels, false);
        // Runs from right to left because each label needs the answer for the next; the last label
        // stays false, as no full stop follows it. In "1.2.com" label 1 is true because "com"
        // starts with a letter, and label 0 is true through label 1 although "2" is a digit. In
        // "3.14" label 0 is false. An empty label, as in "a..b", breaks the chain.
        for (size_t i = labels - 1; i-- > 0;) {
            const qsizetype nextStart = dots_[i] + 1;
            const qsizetype nextEnd = i + 1 < dots_.size() ? dots_[i + 1] : end;
            const bool nextEmpty = nextStart == nextEnd;
            labelOk_[i] = !nextEmpty && (!isAsciiDigit(s[nextStart]) || labelOk_[i + 1]);
        }
    }

    // End (exclusive) of the link that starts at p, or -1. Positions must not decrease between calls.
    qsizetype linkAt(qsizetype p) {
        if (last_ < p) {
            return -1;
        }
        const qsizetype e = last_;
        // Both cursors only move forward, which is why p must not decrease: what they have passed
        // is not seen again. A separator at p itself is passed too, since at least one character
        // has to stand before it.
        while (sep_ < seps_.size() && seps_[sep_] < p + 1) {
            ++sep_;
        }
        if (sep_ < seps_.size() && seps_[sep_] + 3 <= e) {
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
        // Leaves dot_ at the number of full stops before p, which is the index of the label p lies
        // in. It is at most dots_.size(), the last index of labelOk_.
        while (dot_ < dots_.size() && dots_[dot_] < p) {
            ++dot_;
        }
        if (s_[p] != u'.' && labelOk_[dot_]) {
            return e + 1;
        }
        return -1;
    }

private:
    // Stops at the word's end, so a prefix is never completed from the text behind it.
    bool startsWithAt(qsizetype p, const char16_t* what) const {
        for (qsizetype i = 0; what[i]; ++i) {
            if (p + i >= end_ || s_[p + i].unicode() != what[i]) {
                return false;
            }
        }
        return true;
    }

    const QString& s_;
    qsizetype end_;
    qsizetype last_;
    std::vector<qsizetype> seps_;
    std::vector<qsizetype> dots_;
    std::vector<bool> labelOk_;
    size_t sep_ = 0;
    size_t dot_ = 0;
};

} // namespace

// The match must begin exactly at pos, which must not be negative. Separators belong to the match,
// so the length can include a leading or trailing space.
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
    // The pattern is not anchored here, so start and length are both compared: "5551234x" matches
    // for 7 of its 8 characters and is refused.
    const auto m = phonePattern().match(token);
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == token.size();
}

void scanTokens(const QString& text, const QStringList& emoticonCodes, PhoneMode phones,
                const std::function<void(const Token&)>& onToken) {
    // Emoticon codes by first character, in their order of preference; a table of the ASCII first
    // characters saves the look-up for every other character of the text.
    QHash<QChar, QStringList> codesByFirst;
    std::array<bool, 128> asciiFirst{};
    bool otherFirst = false;
    for (const QString& code : emoticonCodes) {
        // An empty code has no first character to be filed under and could never move the scan on.
        if (!code.isEmpty()) {
            codesByFirst[code[0]].append(code);
            if (code[0].unicode() < 128) {
                asciiFirst[code[0].unicode()] = true;
            } else {
                otherFirst = true;
            }
        }
    }
    const auto mayStartCode = [&](QChar c) {
        return c.unicode() < 128 ? asciiFirst[c.unicode()] : otherFirst;
    };

    const qsizetype n = text.size();
    qsizetype wordBegin = -1;
    qsizetype wordEnd = -1;
    std::optional<WordLinks> word;
    qsizetype p = 0;
    while (p < n) {
        if (!isStop(text[p])) {
            // A word is measured once, when p enters it, which keeps the scan linear. A phone
            // number or an emoticon may run past the word's end, so p can land inside a later
            // word; the new word then starts at p.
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
                // Trailing full stops of the word are left for the next rounds; the same WordLinks
                // answers -1 for them because last_ now lies before p.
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
        const auto it = mayStartCode(text[p]) ? codesByFirst.constFind(text[p]) : codesByFirst.constEnd();
        if (it != codesByFirst.constEnd()) {
            qsizetype matched = 0;
            // The first code that fits wins, so a code must be listed before any shorter code that
            // is its prefix, or the longer one is never found. Near the end of the text mid()
            // gives a shorter piece, which cannot equal the code.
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
    // Every entry ends in a space, the last one included, because a look-up searches for full
    // stop, label and space together; without the space "co" would be found inside ".com".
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

// Writes to out only on success; out may be null when just the verdict is wanted.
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
        // The length test comes first, so that a percent sign near the end reads nothing beyond
        // the text.
        if (c == u'%' && !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))) {
            return false;
        }
        if (c == u'#' && ++hashes > 1) {
            return false;
        }
    }
    ParsedUrl url;
    qsizetype rest = 0;
    // The first colon ends a scheme only if everything before it fits one. In "a/b:c" the slash
    // rules that out, and the text is parsed as having no scheme.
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
        // The authority runs to the first "/", "?" or "#"; what stands before the last "@" and
        // from the last colon on is cut off. "//u@h:80/x" gives "u@h:80", then "h:80", then the
        // host "h". Square brackets were refused above, so no bracketed IPv6 host reaches the cut
        // at the colon.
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

// A token with a scheme of its own comes back unchanged, without the domain test. Callers tell "no
// link" by isNull().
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
    // Without "//" after the scheme, as in a usual mailto candidate, the host is empty and the
    // domain test is skipped.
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
        // Upper-casing can lengthen a text ("ß" becomes "SS"), so the loop runs to the size of
        // upper, not of text. Letters outside A to Z are kept as they are. For "H" the index is 7,
        // which holds "4".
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
