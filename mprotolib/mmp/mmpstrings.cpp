/*
 * Splits and joins comma lists and addresses, and tests text for digits, keeping no state between
 * calls.
 */
#include "mprotolib/mmp/mmpstrings.h"

namespace MPL {

void splitAtCommas(const QString& text, QString& part1, QString& part2, QString& part3) {
    // Searching from index 1 keeps a leading comma in the first part: ",1,2" gives ",1" and "2".
    const qsizetype first = text.size() > 1 ? text.indexOf(QLatin1Char(','), 1) : -1;
    if (first < 0) {
        part1 = text;
        return;
    }
    // The text is read again after this assignment, so part1 must not be the same object as text.
    part1 = text.left(first);
    const qsizetype second = text.indexOf(QLatin1Char(','), first + 1);
    if (second < 0) {
        part2 = text.mid(first + 1);
        return;
    }
    part2 = text.mid(first + 1, second - first - 1);
    const qsizetype third = text.indexOf(QLatin1Char(','), second + 1);
    part3 = third < 0 ? text.mid(second + 1) : text.mid(second + 1, third - second - 1);
}

QString joinWithCommas(const QString& a, const QString& b, const QString& c) {
    QString out = a;
    // An empty b leaves no gap: "a", "" and "c" give "a,c", which splitAtCommas reads back as two
    // parts.
    if (!b.isEmpty())
        out += QLatin1Char(',') + b;
    if (!c.isEmpty())
        out += QLatin1Char(',') + c;
    return out;
}

QString takeBeforeFirstComma(QString& text) {
    // A leading comma does count here, so ",1" becomes empty.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text.truncate(comma);
    return text;
}

void splitEmail(const QString& email, QString& user, QString& domain) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 0)
        return;
    user = email.left(at);
    domain = email.mid(at + 1);
}

bool isAllDigits(const QString& text) {
    for (QChar c : text) {
        // The range comparison rejects digits of other scripts, which QChar::isDigit would accept.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace MPL
