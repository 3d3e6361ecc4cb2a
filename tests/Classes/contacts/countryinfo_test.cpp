/*
 * Pins down the country table's lookups: country code to calling code and back, and country code
 * to Russian name or display text. Codes the table lacks must give an empty result.
 */
#include "Classes/contacts/countryinfo.h"

#include <gtest/gtest.h>

namespace {

TEST(CountryCodes, DiallingCodesAndNamesInRussian) {
    EXPECT_EQ(CountryInfoHelper::createCountryInfoDictionary().size(), 228);
    const struct {
        const char* code;
        // An empty optional differs from an empty string, so "XX" and "" must yield no value at
        // all.
        std::optional<QString> calling;
    } codes[] = {
        {"RU", QStringLiteral("7")}, {"AS", QStringLiteral("1 684")},
        {"US", QStringLiteral("1")}, {"XX", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : codes) {
        EXPECT_EQ(CountryInfoHelper::getCallingCodeByCountryCode(QLatin1String(c.code)), c.calling) << c.code;
    }
    // Shared codes give one of their countries.
    const std::optional<QString> seven = CountryInfoHelper::getCountryCodeByCallingCode(QStringLiteral("7"));
    // Stops the test here on failure, because the next check dereferences the optional.
    ASSERT_TRUE(seven);
    EXPECT_TRUE(*seven == QLatin1String("RU") || *seven == QLatin1String("KZ"));
    EXPECT_FALSE(CountryInfoHelper::getCountryCodeByCallingCode(QStringLiteral("999")));

    EXPECT_EQ(CountryInfoHelper::getCountryNameByCountryCode(QStringLiteral("RU")), QStringLiteral("Россия"));
    // Lower-case "de" must find its name just as upper-case "RU" does.
    EXPECT_EQ(CountryInfoHelper::getCountryNameByCountryCode(QStringLiteral("de")),
              QStringLiteral("Германия"));
    EXPECT_EQ(CountryInfoHelper::formatCountryDisplayName(QStringLiteral("BY")),
              QStringLiteral("Беларусь (+375)"));
    EXPECT_FALSE(CountryInfoHelper::formatCountryDisplayName(QStringLiteral("XX")));
}

} // namespace
