/*
 * Builds a phone number from one of three kinds of input and derives from it what is dialled. Each
 * factory fills different fields and records a source, which usableNumber() needs when no ready
 * number was given. The result passes through the filter in telUrl(), and call() hands that
 * address to the desktop.
 */
#include "Classes/contacts/phone.h"

#include "Classes/uikit/strings/localization.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
QString digitsOf(const QString& text) {
    QString digits;
    // ASCII digits only: digits of other scripts are dropped, as are spaces, brackets and "+".
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}
} // namespace

Phone Phone::fromBuddyInfoAbPhone(const QVariantMap& entry) {
    Phone p;
    p.source_ = Source::AddressBookEntry;
    p.type_ = entry.value(QStringLiteral("type")).toString();
    p.misdn_ = entry.value(QStringLiteral("number")).toString();
    // An entry without "rawNumber" leaves this null, so usableNumber() falls back on the digits of
    // "number": "+1 (23) 45" gives "12345".
    p.usable_ = entry.value(QStringLiteral("rawNumber")).toString();
    return p;
}

Phone Phone::fromBuddySmsPhone(const QString& number) {
    Phone p;
    p.source_ = Source::SmsNumber;
    p.type_ = QStringLiteral("mobile");
    p.display_ = number;
    return p;
}

Phone Phone::fromTypeAndNumber(const QString& type, const QString& number) {
    Phone p;
    p.source_ = Source::AddressBook;
    p.type_ = type;
    p.display_ = number;
    p.usable_ = number;
    return p;
}

QString Phone::title() const {
    return uikit::loc(type_);
}

QString Phone::usableNumber() const {
    // Tests null, not empty: a number given as an empty, non-null string is returned as it is and
    // nothing is derived.
    if (!usable_.isNull())
        return usable_;
    switch (source_) {
    case Source::SmsNumber:
        return QStringLiteral("+") + digitsOf(display_);
    case Source::AddressBookEntry:
        return digitsOf(displayNumber());
    case Source::AddressBook:
        break;
    }
    return {};
}

QString Phone::telUrl() const {
    // A number from a peer or a file must not turn into another kind of address: keep dial characters.
    QString dial;
    for (QChar c : usableNumber())
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'*' || c == u'#' || c == u',')
            dial += c;
    return dial.isEmpty() ? QString() : QStringLiteral("tel:") + dial;
}

bool Phone::call() const {
    const QString url = telUrl();
    // With an empty address the desktop is not asked at all.
    return !url.isEmpty() && QDesktopServices::openUrl(QUrl(url));
}

QString Phone::description() const {
    return QStringLiteral("Type[%1], Title[%2], Num[%3]").arg(type_, title(), displayNumber());
}
