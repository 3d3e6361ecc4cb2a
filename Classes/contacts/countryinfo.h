// The countries of the sign-up flow's phone numbers: the table from ISO 3166-1 country codes to
// international dialling codes, look-ups over it, and a country's name in the interface's language
// (Russian). Pure functions; any thread.
#pragma once

#include <QHash>
#include <QString>
#include <optional>

// One country: its code, its name and its dialling code.
struct CountryInfo {
    QString code;
    QString displayName;
    QString callingCode;

    static CountryInfo createWithCountryCode(const QString& code, const QString& callingCode);
    // "Name (+code)".
    QString displayFormat() const;
    bool operator<(const CountryInfo& other) const { return displayName < other.displayName; }
};

class CountryInfoHelper {
public:
    // Code to dialling code ("RU" to "7"; members of the North American plan as "1 684" and the like).
    static const QHash<QString, QString>& createCountryInfoDictionary();
    static std::optional<QString> getCallingCodeByCountryCode(const QString& code);
    // One of the codes with that dialling code (several countries share one), or nothing.
    static std::optional<QString> getCountryCodeByCallingCode(const QString& callingCode);
    // The country's name in Russian, for any code; a code nobody names comes back as it is.
    static QString getCountryNameByCountryCode(const QString& code);
    // "Name (+code)" of a code in the table, else nothing.
    static std::optional<QString> formatCountryDisplayName(const QString& code);
};
