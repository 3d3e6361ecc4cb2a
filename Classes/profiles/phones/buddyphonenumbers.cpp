#include "Classes/profiles/phones/buddyphonenumbers.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddylist.h"
#include "mprotolib/improfileslib/iimcontact.h"

#include <QRegularExpression>

namespace profiles {

bool BuddyPhoneNumbersManager::isValidPhoneNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d{10,20}$"));
    return !text.trimmed().isEmpty() && digits.match(text).hasMatch();
}

QString BuddyPhoneNumbersManager::digitsFromText(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return text.trimmed();
    }
    static const QRegularExpression other(QStringLiteral("[^\\d]+"));
    return QString(text).remove(other);
}

QString BuddyPhoneNumbersManager::getMostAppropriatePhoneNumberFromText(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return text;
    }
    const QString d = digitsFromText(text);
    if (d.size() == 11) {
        // Only the Russian trunk prefix is replaced: +1 202 ... stays a number in the United States.
        return d.startsWith(u'8') ? QStringLiteral("7") + d.mid(1) : d;
    }
    if (d.size() == 10) {
        return QStringLiteral("7") + d;
    }
    return text;
}

QString BuddyPhoneNumbersManager::formattedPhoneNumberFromText(const QString& text) {
    const QString d = digitsFromText(text);
    if (d.isEmpty() || !isValidPhoneNumber(d)) {
        return text;
    }
    const qsizetype n = d.size();
    if (n == 11 && d.startsWith(u'7')) {
        return QStringLiteral("+%1 (%2) %3-%4-%5")
            .arg(d.mid(0, 1), d.mid(1, 3), d.mid(4, 3), d.mid(7, 2), d.mid(9, 2));
    }
    if (n >= 12 && d.startsWith(QLatin1String("375"))) {
        return QStringLiteral("+%1 (%2) %3-%4-%5")
            .arg(d.mid(0, 3), d.mid(3, 2), d.mid(5, 3), d.mid(8, 2), d.mid(10));
    }
    if (n >= 12 && d.startsWith(QLatin1String("420"))) {
        return QStringLiteral("+%1-%2-%3-%4-%5")
            .arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 2), d.mid(8, 2), d.mid(10));
    }
    if (n >= 12 && d.startsWith(QLatin1String("380"))) {
        return QStringLiteral("+%1 (%2) %3-%4").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8));
    }
    if (n >= 12 && d.startsWith(QLatin1String("998"))) {
        return QStringLiteral("(+%1 %2) %3").arg(d.mid(0, 3), d.mid(3, 2), d.mid(5));
    }
    return d;
}

bool BuddyPhoneNumbersManager::isPhoneNumberMappedToContact(const QString& number,
                                                            const IMContactHandle& contact) {
    IMContactHandle handle = contact;
    IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
    if (!c) {
        return false;
    }
    const QString phones = c->phones();
    return !phones.isEmpty() && phones.split(u',').contains(number);
}

BuddyPhoneNumbersManager::Check
BuddyPhoneNumbersManager::checkNewNumber(const Buddy& buddy, const QString& text, QString* normalised) {
    const QString n = getMostAppropriatePhoneNumberFromText(text);
    if (normalised) {
        *normalised = n;
    }
    if (n.trimmed().isEmpty()) {
        return Check::Empty;
    }
    if (buddy.isContactContainsPhoneNumber(n)) {
        return Check::ExistsOnContact;
    }
    if (!isValidPhoneNumber(n)) {
        return Check::Unsupported;
    }
    const AccountPtr account = buddy.profile();
    if (account && account->buddyList()) {
        for (const BuddyPtr& other : account->buddyList()->allBuddies()) {
            if (other && other.get() != &buddy && isPhoneNumberMappedToContact(n, other->cim())) {
                return Check::ExistsOnOtherContact;
            }
        }
    }
    return Check::Accepted;
}

std::pair<QString, QString> BuddyPhoneNumbersManager::refusalTexts(Check check) {
    switch (check) {
    case Check::ExistsOnContact:
        return {QStringLiteral("Phone number exist"),
                QStringLiteral("The phone number %@ alredy mapped to this contact.")};
    case Check::Unsupported:
        return {QStringLiteral("Unsupported phone number's format"),
                QStringLiteral("The phone number %@ is not supported.")};
    case Check::ExistsOnOtherContact:
        return {QStringLiteral("Phone number exist"),
                QStringLiteral("The phone number %@ alredy mapped to other contact.")};
    default:
        return {};
    }
}

} // namespace profiles
