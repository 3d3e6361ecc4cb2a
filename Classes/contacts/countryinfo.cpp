/*
 * Answers look-ups between country codes and dialling codes from one constant table, and takes
 * country names from ICU. The two sources are independent: a code outside the table can still have
 * a name, but formatCountryDisplayName() gives a text only for codes in the table. Nothing is
 * changed after the table is built.
 */
#include "Classes/contacts/countryinfo.h"

#include <unicode/uloc.h>

#include <algorithm>

// Looks up only the name; the dialling code is stored as given and not checked against the table.
CountryInfo CountryInfo::createWithCountryCode(const QString& code, const QString& callingCode) {
    return {code, CountryInfoHelper::getCountryNameByCountryCode(code), callingCode};
}

QString CountryInfo::displayFormat() const {
    // Both values go in with one arg() call, so a percent sign in the name could not be taken for
    // a placeholder. A dialling code keeps its inner space: "1 684" shows as "(+1 684)".
    return QStringLiteral("%1 (+%2)").arg(displayName, callingCode);
}

const QHash<QString, QString>& CountryInfoHelper::createCountryInfoDictionary() {
    // Filled by the first call; the language makes the initialisation of a local static safe
    // between threads, and afterwards the table is only read. Callers may keep the reference.
    static const QHash<QString, QString> table = [] {
        // Each country code must appear once, since a later insert() would replace the earlier
        // value. Dialling codes may repeat: "RU" and "KZ" both have "7". Codes are upper-case,
        // without a plus sign before the digits.
        static const char* const pairs[][2] = {
            {"AF", "93"},    {"AL", "355"},   {"DZ", "213"},   {"AS", "1 684"}, {"AD", "376"},
            {"AO", "244"},   {"AI", "1 264"}, {"AQ", "672"},   {"AG", "1 268"}, {"AR", "54"},
            {"AM", "374"},   {"AW", "297"},   {"AU", "61"},    {"AT", "43"},    {"AZ", "994"},
            {"BS", "1 242"}, {"BH", "973"},   {"BD", "880"},   {"BB", "1 246"}, {"BY", "375"},
            {"BE", "32"},    {"BZ", "501"},   {"BJ", "229"},   {"BM", "1 441"}, {"BT", "975"},
            {"BO", "591"},   {"BW", "267"},   {"BR", "55"},    {"VG", "1 284"}, {"BN", "673"},
            {"BG", "359"},   {"BF", "226"},   {"MM", "95"},    {"BI", "257"},   {"KH", "855"},
            {"CM", "237"},   {"CA", "1"},     {"CV", "238"},   {"KY", "1 345"}, {"CF", "236"},
            {"TD", "235"},   {"CL", "56"},    {"CN", "86"},    {"CX", "61"},    {"CC", "61"},
            {"CO", "57"},    {"KM", "269"},   {"CK", "682"},   {"CR", "506"},   {"HR", "385"},
            {"CU", "53"},    {"CY", "357"},   {"CZ", "420"},   {"CD", "243"},   {"DK", "45"},
            {"DJ", "253"},   {"DM", "1 767"}, {"DO", "1 809"}, {"EC", "593"},   {"EG", "20"},
            {"SV", "503"},   {"GQ", "240"},   {"ER", "291"},   {"EE", "372"},   {"ET", "251"},
            {"FK", "500"},   {"FO", "298"},   {"FJ", "679"},   {"FI", "358"},   {"FR", "33"},
            {"PF", "689"},   {"GA", "241"},   {"GM", "220"},   {"GE", "995"},   {"DE", "49"},
            {"GH", "233"},   {"GI", "350"},   {"GR", "30"},    {"GL", "299"},   {"GD", "1 473"},
            {"GU", "1 671"}, {"GT", "502"},   {"GN", "224"},   {"GW", "245"},   {"GY", "592"},
            {"HT", "509"},   {"VA", "39"},    {"HN", "504"},   {"HK", "852"},   {"HU", "36"},
            {"IS", "354"},   {"IN", "91"},    {"ID", "62"},    {"IR", "98"},    {"IQ", "964"},
            {"IE", "353"},   {"IM", "44"},    {"IL", "972"},   {"IT", "39"},    {"CI", "225"},
            {"JM", "1 876"}, {"JP", "81"},    {"JO", "962"},   {"KZ", "7"},     {"KE", "254"},
            {"KI", "686"},   {"KW", "965"},   {"KG", "996"},   {"LA", "856"},   {"LV", "371"},
            {"LB", "961"},   {"LS", "266"},   {"LR", "231"},   {"LY", "218"},   {"LI", "423"},
            {"LT", "370"},   {"LU", "352"},   {"MO", "853"},   {"MK", "389"},   {"MG", "261"},
            {"MW", "265"},   {"MY", "60"},    {"MV", "960"},   {"ML", "223"},   {"MT", "356"},
            {"MH", "692"},   {"MR", "222"},   {"MU", "230"},   {"YT", "262"},   {"MX", "52"},
            {"FM", "691"},   {"MD", "373"},   {"MC", "377"},   {"MN", "976"},   {"ME", "382"},
            {"MS", "1 664"}, {"MA", "212"},   {"MZ", "258"},   {"NA", "264"},   {"NR", "674"},
            {"NP", "977"},   {"NL", "31"},    {"AN", "599"},   {"NC", "687"},   {"NZ", "64"},
            {"NI", "505"},   {"NE", "227"},   {"NG", "234"},   {"NU", "683"},   {"KP", "850"},
            {"MP", "1 670"}, {"NO", "47"},    {"OM", "968"},   {"PK", "92"},    {"PW", "680"},
            {"PA", "507"},   {"PG", "675"},   {"PY", "595"},   {"PE", "51"},    {"PH", "63"},
            {"PN", "870"},   {"PL", "48"},    {"PT", "351"},   {"PR", "1"},     {"QA", "974"},
            {"CG", "242"},   {"RO", "40"},    {"RU", "7"},     {"RW", "250"},   {"BL", "590"},
            {"SH", "290"},   {"KN", "1 869"}, {"LC", "1 758"}, {"MF", "1 599"}, {"PM", "508"},
            {"VC", "1 784"}, {"WS", "685"},   {"SM", "378"},   {"ST", "239"},   {"SA", "966"},
            {"SN", "221"},   {"RS", "381"},   {"SC", "248"},   {"SL", "232"},   {"SG", "65"},
            {"SK", "421"},   {"SI", "386"},   {"SB", "677"},   {"SO", "252"},   {"ZA", "27"},
            {"KR", "82"},    {"ES", "34"},    {"LK", "94"},    {"SD", "249"},   {"SR", "597"},
            {"SZ", "268"},   {"SE", "46"},    {"CH", "41"},    {"SY", "963"},   {"TW", "886"},
            {"TJ", "992"},   {"TZ", "255"},   {"TH", "66"},    {"TL", "670"},   {"TG", "228"},
            {"TK", "690"},   {"TO", "676"},   {"TT", "1 868"}, {"TN", "216"},   {"TR", "90"},
            {"TM", "993"},   {"TC", "1 649"}, {"TV", "688"},   {"UG", "256"},   {"UA", "380"},
            {"AE", "971"},   {"GB", "44"},    {"US", "1"},     {"UY", "598"},   {"VI", "1 340"},
            {"UZ", "998"},   {"VU", "678"},   {"VE", "58"},    {"VN", "84"},    {"WF", "681"},
            {"YE", "967"},   {"ZM", "260"},   {"ZW", "263"},
        };
        QHash<QString, QString> t;
        for (const auto& [code, calling] : pairs) {
            t.insert(QString::fromLatin1(code), QString::fromLatin1(calling));
        }
        return t;
    }();
    return table;
}

std::optional<QString> CountryInfoHelper::getCallingCodeByCountryCode(const QString& code) {
    const auto& table = createCountryInfoDictionary();
    // The match is exact, so "RU" is found and "ru" is not, although getCountryNameByCountryCode()
    // accepts either case.
    const auto it = table.constFind(code);
    return it == table.constEnd() ? std::nullopt : std::optional<QString>(it.value());
}

std::optional<QString> CountryInfoHelper::getCountryCodeByCallingCode(const QString& callingCode) {
    // Searches the values one by one, and the whole string must match: "1 684" finds "AS", "1684"
    // finds nothing. For a shared code such as "1" the hash order picks the country, so callers
    // must not count on a particular one. An empty key means not found, as no code in the table is
    // empty.
    const QString code = createCountryInfoDictionary().key(callingCode);
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

QString CountryInfoHelper::getCountryNameByCountryCode(const QString& code) {
    // Region codes have two or three characters, so anything longer, or empty, is returned without
    // asking ICU.
    if (code.isEmpty() || code.size() > 3) {
        return code;
    }
    // The interface is Russian whatever the system's language.
    const QByteArray locale = QByteArrayLiteral("und_") + code.toUpper().toLatin1();
    // The locale asked about is "und_" plus the upper-cased code, "und_RU" for "ru": the language
    // is left undetermined because only the region matters. The buffer holds 128 UTF-16 units, not
    // bytes.
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale.constData(), "ru", name, 128, &status);
    // A name too long for the buffer is reported by ICU as a failure, so the code comes back
    // rather than a cut name.
    if (U_FAILURE(status) || length <= 0) {
        return code;
    }
    // The length is passed because a name of exactly 128 units has no terminating zero, which ICU
    // reports only as a warning. The text is copied, so the stack buffer may go.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name), std::min<int32_t>(length, 128));
}

std::optional<QString> CountryInfoHelper::formatCountryDisplayName(const QString& code) {
    // The table decides first: "RU" gives "7" and goes on to a name followed by "(+7)", while a
    // code without an entry ends here.
    const std::optional<QString> calling = getCallingCodeByCountryCode(code);
    if (!calling) {
        return std::nullopt;
    }
    return CountryInfo::createWithCountryCode(code, *calling).displayFormat();
}
