// The app's rules of phone-number shape for the numbers that SMS go to: what counts as a number, its
// normalised form (a Russian number with country code 7), its display format by country code, and the
// checks a number added to a contact must pass (not already this contact's, supported, not another
// contact's of the same account). Pure functions over the contacts; main thread.
#pragma once

#include "Classes/contacts/buddy.h"

#include <QString>

namespace profiles {

class BuddyPhoneNumbersManager {
public:
    // 10 to 20 decimal digits and nothing else.
    static bool isValidPhoneNumber(const QString& text);
    static QString digitsFromText(const QString& text);
    // Eleven digits with a leading 8 (the Russian trunk prefix) become 7 and the rest; ten digits get a
    // 7 in front; other numbers of eleven digits keep their own country code. Anything else is returned
    // as it is.
    static QString getMostAppropriatePhoneNumberFromText(const QString& text);
    static QString formattedPhoneNumberFromText(const QString& text);
    // Whether the core contact's own phones list holds exactly this number.
    static bool isPhoneNumberMappedToContact(const QString& number, const IMContactHandle& contact);

    enum class Check { Accepted, Empty, ExistsOnContact, Unsupported, ExistsOnOtherContact };
    // The checks of a number to add to `buddy`, in order; the normalised number goes to `normalised`.
    static Check checkNewNumber(const Buddy& buddy, const QString& text, QString* normalised = nullptr);
    // The alert's title and message keys for a refusal; the message text takes the formatted number as %1.
    static std::pair<QString, QString> refusalTexts(Check check);
};

} // namespace profiles
