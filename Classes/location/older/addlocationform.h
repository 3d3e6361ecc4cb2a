// The form in which the user describes a new place for the service's place directory (name, street,
// city, state, ZIP, phone), as a model that a screen shows: what each field accepts as it is typed, the
// cleaned output, and the required-name highlight. Also the display of North American phone numbers and
// the address texts of a place dictionary. Main thread.
#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

class PhoneNumberFormatter {
public:
    // "1 (234) 567-8901", "(234) 567-8901"; a number that starts with "+" or "0", or that is longer than
    // the pattern holds, is shown as it is, so that no digit is hidden.
    static QString stringForObjectValue(const QVariant& value);
    // Every non-digit removed; never an error.
    static QString getObjectValue(const QString& text);
};

namespace yavlocation {
// "address, city, state zip" (or with a line break after the address).
QString addressStringWithMultiline(const QVariantMap& place, bool multiline);
inline QString addressString(const QVariantMap& place) {
    return addressStringWithMultiline(place, false);
}
// "name city, state".
QString nameCityStateString(const QVariantMap& place);
} // namespace yavlocation

class YAVLocationAddLocationForm {
public:
    enum class Field { Name = 1, Street = 2, City = 4, State = 5, Zip = 6, Country = 7, Phone = 10 };

    // Fills the form: "name" (or `name` when given, cut to 50), "city" capitalised, "state" and "country"
    // upper-cased, "zip", "phone".
    void updateWithName(const QString& name, const QVariantMap& input);
    QString text(Field field) const { return values_.value(int(field)); }
    // A typed change of `length` characters at `position` replaced by `replacement`: false when the
    // field refuses it (its length limit). The phone field formats itself and refuses a 15th digit.
    bool shouldChangeCharacters(Field field, int position, int length, const QString& replacement);
    // End of editing: a ZIP outside 210 to 99901 is cleared.
    void didEndEditing(Field field);
    bool isAddEnabled() const { return !text(Field::Name).isEmpty(); }
    bool highlightRequiredFields() const { return highlight_; }
    void setHighlightRequiredFields(bool on) { highlight_ = on; }
    QString requiredFooter() const;
    QVariantMap outputLocationInfo() const;
    static QString cleanValue(const QString& value) { return value.trimmed(); }
    static QString cleanPhoneValue(const QString& value) {
        return PhoneNumberFormatter::getObjectValue(value.trimmed());
    }
    static int lengthLimit(Field field);

private:
    QHash<int, QString> values_;
    bool highlight_ = false;
};
