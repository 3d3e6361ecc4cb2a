// One phone number of a contact or of an address-book person: its kind, the title shown for it, the
// number as shown and the number to dial and text, and where it came from. Plain value; any thread.
#pragma once

#include <QString>
#include <QVariantMap>

class Phone {
public:
    enum class Source : int {
        AddressBookEntry = 2, // one entry of a contact's "abPhones"
        SmsNumber = 4,        // a contact's "smsNumber"
        AddressBook = 5,      // a label and value of the user's address book
    };

    static Phone fromBuddyInfoAbPhone(const QVariantMap& entry);
    static Phone fromBuddySmsPhone(const QString& number);
    static Phone fromTypeAndNumber(const QString& type, const QString& number);

    Source source() const { return source_; }
    QString type() const { return type_; }
    QString title() const;
    QString displayNumber() const {
        return display_.isEmpty() && source_ == Source::AddressBookEntry ? misdn_ : display_;
    }
    QString misdn() const { return misdn_; }
    // The number to dial: given, or made from the display number (an SMS number becomes "+" and its
    // digits, an address-book entry its digits); null when there is none.
    QString usableNumber() const;
    // The "tel:" address of the usable number, with only the characters a dialler takes (digits, "+",
    // "*", "#", ","); empty when none is left.
    QString telUrl() const;
    // Asks the system to dial; false when there is nothing to dial or the system refused.
    bool call() const;
    QString description() const;

    bool operator==(const Phone& other) const { return usableNumber() == other.usableNumber(); }

private:
    Source source_ = Source::AddressBook;
    QString type_;
    QString display_;
    QString usable_;
    QString misdn_;
};
