// Reverse geocode answers of the maps service read as the geocoder's answer reader reads them: an answer
// either has no results or gives an address of only the known fields, the street and the names as text.
#include "Classes/location/placesanswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QVariantMap> address = placesanswer::addressOf(placesanswer::readAnswer(bytes));
    if (!address) {
        return 0;
    }
    static const QStringList texts{QStringLiteral("Street"), QStringLiteral("City"), QStringLiteral("State"),
                                   QStringLiteral("ZIP"), QStringLiteral("Country")};
    static const QStringList asGiven{QStringLiteral("formatted_address"), QStringLiteral("CountryCode")};
    for (auto it = address->cbegin(); it != address->cend(); ++it) {
        if (texts.contains(it.key())) {
            if (it.value().typeId() != QMetaType::QString) {
                std::abort();
            }
        } else if (!asGiven.contains(it.key())) {
            std::abort();
        }
        (void)it.value().toString();
    }
    return 0;
}
