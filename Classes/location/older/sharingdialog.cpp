/*
 * Holds the choice made in the sharing dialog and turns it into the permit/deny word that both
 * notifications carry. Saving posts the closing notification and the disappearing dialog posts the
 * closed one; each works out the word from the checkmark at that moment. The free function below
 * is independent of the dialog and formats a location for display.
 */
#include "Classes/location/older/sharingdialog.h"

#include "platform/foundation/notificationcenter.h"

#include <cmath>

void LocationDialogModel::select(int row) {
    // A row outside 0 to 2 is ignored and the earlier checkmark stays.
    if (row >= 0 && row < kRowCount) {
        checked_ = row;
    }
}

QString LocationDialogModel::convertSelectedCellToVavSessionString() const {
    // Row 0 and no choice at all both end in the default case, so an unanswered dialog yields the
    // most restrictive word.
    switch (selectedCell()) {
    case 1:
        return QStringLiteral("permitOnList");
    case 2:
        return QStringLiteral("permitAll");
    default:
        return QStringLiteral("denyAll");
    }
}

void LocationDialogModel::onDone(const void* dialog) const {
    platform::NotificationCenter::instance().post(
        kNotificationLocationDialogClosing, dialog,
        {{QStringLiteral("result"), convertSelectedCellToVavSessionString()}});
}

void LocationDialogModel::didDisappear() const {
    platform::NotificationCenter::instance().post(
        kNotificationLocationDialogClosed, nullptr,
        {{QStringLiteral("result"), convertSelectedCellToVavSessionString()}});
}

QString stringWithLocationDictionary(const QVariantMap& location) {
    const auto text = [&](const char* key) { return location.value(QString::fromLatin1(key)).toString(); };
    QString result;
    // The first form with data wins, from the most readable to bare coordinates, which need both
    // keys.
    if (!text("city").isEmpty() && !text("state").isEmpty()) {
        result = QStringLiteral("%1, %2").arg(text("city"), text("state"));
    } else if (!text("city").isEmpty()) {
        result = text("city");
    } else if (!text("state").isEmpty()) {
        result = text("state");
    } else if (!text("postcode").isEmpty()) {
        result = text("postcode");
    } else if (location.contains(QStringLiteral("lat")) && location.contains(QStringLiteral("lon"))) {
        const double lat = location.value(QStringLiteral("lat")).toDouble();
        const double lon = location.value(QStringLiteral("lon")).toDouble();
        // A negative value loses its sign and gets six decimals, while the others keep the
        // dictionary's own text: -12.5 and 4.2 give "12.500000 S, 4.2 E". Zero counts as N or E.
        result = lat < 0 ? QString::asprintf("%f S, ", std::fabs(lat)) : text("lat") + QStringLiteral(" N, ");
        result += lon < 0 ? QString::asprintf("%f W", std::fabs(lon)) : text("lon") + QStringLiteral(" E");
    }
    const QString country = text("country");
    if (!country.isEmpty()) {
        // Joined by a space without a comma, as in "Boston, MA US"; a country alone stands without
        // the leading space.
        result += result.isEmpty() ? country : QStringLiteral(" ") + country;
    }
    return result;
}
