/*
 * Keeps the texts of a place form, judges each edit to them, and produces the cleaned map that
 * leaves the form; it also joins place maps into display texts. Edits pass through
 * shouldChangeCharacters, which updates the store itself, and didEndEditing later drops a ZIP out
 * of range. The phone is stored in its displayed form, so an edit strips it to digits and formats
 * it again.
 */
#include "Classes/location/older/addlocationform.h"

#include "Classes/uikit/strings/localization.h"

QString PhoneNumberFormatter::getObjectValue(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
        }
    }
    return digits;
}

// Expects text that is already bare digits, since it cuts by position. A QVariant of another type,
// even a number, gives an empty string.
QString PhoneNumberFormatter::stringForObjectValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    const QString s = value.toString();
    if (s.isEmpty() || s.startsWith(QLatin1Char('+')) || s.startsWith(QLatin1Char('0'))) {
        return s;
    }
    const qsizetype n = s.size();
    // A leading 1 stands apart and the groups fill as digits arrive: "123" gives "1 23", "12345"
    // gives "1 (234) 5" and "12345678" gives "1 (234) 567-8".
    if (s.startsWith(QLatin1Char('1'))) {
        if (n == 1) {
            return s;
        }
        if (n <= 4) {
            return QStringLiteral("1 %1").arg(s.mid(1));
        }
        if (n <= 7) {
            return QStringLiteral("1 (%1) %2").arg(s.mid(1, 3), s.mid(4, 3));
        }
        // The pattern holds 11 digits; a longer number is shown unformatted rather than cut.
        return n <= 11 ? QStringLiteral("1 (%1) %2-%3").arg(s.mid(1, 3), s.mid(4, 3), s.mid(7, 4)) : s;
    }
    if (n <= 3) {
        return s;
    }
    if (n <= 6) {
        return QStringLiteral("(%1) %2").arg(s.left(3), s.mid(3, 3));
    }
    return n <= 10 ? QStringLiteral("(%1) %2-%3").arg(s.left(3), s.mid(3, 3), s.mid(6, 4)) : s;
}

namespace yavlocation {

namespace {
QString value(const QVariantMap& place, const char* key) {
    return place.value(QString::fromLatin1(key)).toString();
}
} // namespace

QString addressStringWithMultiline(const QVariantMap& place, bool multiline) {
    QString text;
    const QString address = value(place, "address");
    if (!address.isEmpty()) {
        text += address + (multiline ? QStringLiteral("\n") : QStringLiteral(", "));
    }
    const QString city = value(place, "city");
    const QString state = value(place, "state");
    const QString zip = value(place, "zip");
    text += city;
    if (!state.isEmpty()) {
        text += QStringLiteral(", ") + state;
    }
    if (!zip.isEmpty()) {
        text += (!city.isEmpty() || !state.isEmpty()) ? QStringLiteral(" ") + zip : zip;
    }
    return text;
}

QString nameCityStateString(const QVariantMap& place) {
    QString text = value(place, "name");
    const QString city = value(place, "city");
    const QString state = value(place, "state");
    if (!city.isEmpty()) {
        text += QStringLiteral(" ") + city;
    }
    if (!state.isEmpty()) {
        // The comma needs a city before it: "Cafe", "Austin" and "TX" give "Cafe Austin, TX", but
        // without the city "Cafe TX".
        text += (city.isEmpty() ? QStringLiteral(" ") : QStringLiteral(", ")) + state;
    }
    return text;
}

} // namespace yavlocation

int YAVLocationAddLocationForm::lengthLimit(Field field) {
    switch (field) {
    case Field::State:
        return 20;
    case Field::Zip:
        return 5;
    default:
        return 50;
    }
}

// Clears the whole store first, so a street typed earlier is gone afterwards, as none is read from
// the input.
void YAVLocationAddLocationForm::updateWithName(const QString& name, const QVariantMap& input) {
    values_.clear();
    const QString given = name.isEmpty() ? input.value(QStringLiteral("name")).toString() : name;
    values_.insert(int(Field::Name), given.left(50));
    QString city = input.value(QStringLiteral("city")).toString().toLower();
    // A letter is raised when it opens the text or follows a non-letter, so "NEW YORK" becomes
    // "New York" and "o'fallon" becomes "O'Fallon".
    bool start = true;
    for (QChar& c : city) {
        if (start && c.isLetter()) {
            c = c.toUpper();
        }
        start = !c.isLetter();
    }
    values_.insert(int(Field::City), city);
    values_.insert(int(Field::State), input.value(QStringLiteral("state")).toString().toUpper());
    values_.insert(int(Field::Zip), input.value(QStringLiteral("zip")).toString());
    values_.insert(int(Field::Country), input.value(QStringLiteral("country")).toString().toUpper());
    values_.insert(int(Field::Phone), input.value(QStringLiteral("phone")).toString());
}

bool YAVLocationAddLocationForm::shouldChangeCharacters(Field field, int position, int length,
                                                        const QString& replacement) {
    QString current = values_.value(int(field));
    position = std::clamp(position, 0, int(current.size()));
    length = std::clamp(length, 0, int(current.size()) - position);
    QString changed = current;
    changed.replace(position, length, replacement);
    // The change is made on the formatted text and then reduced to digits: typing 6 at the end of
    // "(234) 5" gives "(234) 56". Up to 14 digits are kept, though grouping ends after 10, or
    // after 11 with a leading 1.
    if (field == Field::Phone) {
        const QString digits = PhoneNumberFormatter::getObjectValue(changed);
        if (digits.size() > 14) {
            return false;
        }
        values_.insert(int(field), PhoneNumberFormatter::stringForObjectValue(digits));
        // The form applied the change itself.
        return false;
    }
    const int limit = lengthLimit(field);
    // A full field still takes a replacement that doesn't lengthen it: in the ZIP "12345" one
    // digit can be exchanged for another, but none inserted. A paste that overshoots the limit is
    // refused whole, not cut.
    const bool accepted = current.size() < limit || (length > 0 && changed.size() <= current.size());
    if (!accepted || changed.size() > limit) {
        return false;
    }
    values_.insert(int(field), changed);
    return true;
}

void YAVLocationAddLocationForm::didEndEditing(Field field) {
    if (field != Field::Zip) {
        return;
    }
    const QString zip = values_.value(int(field));
    // toInt gives 0 for text that isn't a number, so letters are cleared by the same test. Leading
    // zeros don't count: "00210" is 210 and stays.
    if (!zip.isEmpty() && (zip.toInt() < 210 || zip.toInt() > 99901)) {
        values_.insert(int(field), QString());
    }
}

QString YAVLocationAddLocationForm::requiredFooter() const {
    return highlight_ ? uikit::loc(QStringLiteral("Name is required.")) : QString();
}

// Each key is present even when its text is empty. The ZIP comes in as "zip" but leaves as
// "postcode", and the phone "(234) 567-8901" leaves as "2345678901".
QVariantMap YAVLocationAddLocationForm::outputLocationInfo() const {
    return {{QStringLiteral("name"), cleanValue(text(Field::Name))},
            {QStringLiteral("street"), cleanValue(text(Field::Street))},
            {QStringLiteral("city"), cleanValue(text(Field::City))},
            {QStringLiteral("state"), cleanValue(text(Field::State))},
            {QStringLiteral("postcode"), cleanValue(text(Field::Zip))},
            {QStringLiteral("country"), cleanValue(text(Field::Country))},
            {QStringLiteral("phone"), cleanPhoneValue(text(Field::Phone))}};
}
