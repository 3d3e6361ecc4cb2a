/*
 * Checks the location records without opening a window: dictionaries, places and geocoding replies
 * go in, and the getters show what was kept, joined or dropped. Further cases cover archiving,
 * deletion of shared map files, URL signing, the value helpers and the settings defaults. Two
 * small builders supply the input, so a test mostly spells out the values it asserts. The settings
 * and the shared use counts outlive a single test, so the test that redirects them puts them back
 * at its end.
 */
#include "Classes/location/locationdata.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/system/positioninginterface.h"
#include "Classes/location/urlsign.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/ui/alert.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The text is pasted in as it is, so it must be valid JSON: zero or more result objects separated
// by commas, without the enclosing brackets.
QByteArray geocodeReply(const QString& results) {
    return (QStringLiteral("{\"status\":\"OK\",\"results\":[") + results + QStringLiteral("]}")).toUtf8();
}

// The coordinates are fixed at 55.5 and 37.25, and the tests that read a position back rely on
// them. A null vicinity stands for a place without an address.
PlaceItemPtr place(const QString& name, const QString& vicinity) {
    return MCLocationPlaceItem::initWithDictionary(
        {{QStringLiteral("name"), name},
         {QStringLiteral("vicinity"), vicinity},
         {QStringLiteral("types"), QVariantList{QStringLiteral("cafe")}},
         {QStringLiteral("geometry"),
          QVariantMap{{QStringLiteral("location"),
                       QVariantMap{{QStringLiteral("lat"), 55.5}, {QStringLiteral("lng"), 37.25}}}}}});
}

} // namespace

TEST(LocationRecord, ReceivedDictionaryGivesAPlaceOnlyForTheSupportedProvider) {
    struct Case {
        QVariant id;
        bool hasPlace;
        QString reference;
    };
    // The id is split at its first colon only, so "google:a:b" names the provider "google" and the
    // reference "a:b". The provider is matched by case, and an id without a colon gives no place.
    const Case cases[] = {{QStringLiteral("google:ref-42"), true, QStringLiteral("ref-42")},
                          {QStringLiteral("google:a:b"), true, QStringLiteral("a:b")},
                          {QStringLiteral("Google:ref"), false, {}},
                          {QStringLiteral("other:ref"), false, {}},
                          {QStringLiteral("google"), false, {}},
                          {QVariant(), false, {}}};
    for (const Case& c : cases) {
        QVariantMap dictionary{{QStringLiteral("latitude"), 55.75},
                               {QStringLiteral("longitude"), 37.61},
                               {QStringLiteral("accuracy"), 25},
                               {QStringLiteral("course"), 90}};
        // An invalid id means the key is left out altogether, which is a different input from a
        // key with an empty value.
        if (c.id.isValid()) {
            dictionary.insert(QStringLiteral("id"), c.id);
        }
        const LocationDataPtr data = MCLocationData::initWithDictionary(dictionary);
        // Holds for every row: an id that gives no place must not cost the record its position.
        // ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(data->location());
        EXPECT_DOUBLE_EQ(data->location()->horizontalAccuracy, 25);
        EXPECT_EQ(bool(data->placesItem()), c.hasPlace) << c.id.toString().toStdString();
        if (c.hasPlace) {
            EXPECT_EQ(data->placesItem()->referenceId(), c.reference);
            // A received id brings only the reference. Properties the place lacks read as an empty
            // string or 0, so callers need no check for presence; QString() compares equal to an
            // empty string too.
            EXPECT_EQ(data->placesItem()->getString(QStringLiteral("name")), QString());
            EXPECT_EQ(data->placesItem()->getPropertyAsInt(QStringLiteral("rating")), 0);
        }
    }
    // With no coordinates in the dictionary there is no location at all, rather than one at 0, 0.
    EXPECT_FALSE(MCLocationData::initWithDictionary({})->location());
}

TEST(LocationRecord, CoordinatesNamesAndRequestedInfo) {
    // A zero in either coordinate counts as not set, so both must be non-zero.
    EXPECT_FALSE(MCLocationData::initWithCoordinates({0, 37.6})->hasLocationCoordinates());
    EXPECT_FALSE(MCLocationData::initWithCoordinates({55.7, 0})->hasLocationCoordinates());
    EXPECT_TRUE(MCLocationData::initWithCoordinates({55.7, 37.6})->hasLocationCoordinates());

    const LocationDataPtr named = MCLocationData::initWithPlaceItem(place(QStringLiteral("Кафе"), QString()));
    // The joined text exists only when the place has an address: the name alone gives nothing,
    // while name and vicinity are joined with a comma and a space.
    EXPECT_EQ(named->getProperty(QStringLiteral("placeNameAddress")), QString());
    EXPECT_DOUBLE_EQ(named->coordinate().latitude, 55.5);
    const LocationDataPtr both =
        MCLocationData::initWithPlaceItem(place(QStringLiteral("Кафе"), QStringLiteral("ул. Тверская, 7")));
    EXPECT_EQ(both->getProperty(QStringLiteral("placeNameAddress")), QStringLiteral("Кафе, ул. Тверская, 7"));
    // The kinds are stored as a list, and a list read as a string comes back empty instead of
    // joined.
    EXPECT_EQ(both->placesItem()->getString(QStringLiteral("types")), QString());

    MCLocationData empty;
    // The argument decides what a record without a name returns: false gives the default title,
    // true an empty string.
    EXPECT_EQ(empty.getName(false), QStringLiteral("Моё местоположение"));
    EXPECT_EQ(empty.getName(true), QString());
    EXPECT_EQ(empty.getMinimalRequiredFlagsForSending(), 3u);
    // A mask of 0 asks for nothing and is met even by an empty record.
    EXPECT_TRUE(empty.hasRequestedInfo(0));
    EXPECT_FALSE(empty.hasRequestedInfo(8));
    both->setStaticMapFilePath(QStringLiteral("sm_1.png"));
    // Setting the map's file name is enough to change the answer from 3 to all bits set; no such
    // file is created here. Mask 3 (bits 1 and 2) is now met, while 4 and 8 are still missing.
    EXPECT_EQ(both->getMinimalRequiredFlagsForSending(), 0xFFFFFFFFu);
    EXPECT_TRUE(both->hasRequestedInfo(3));
    EXPECT_FALSE(both->hasRequestedInfo(8));
    EXPECT_FALSE(both->hasRequestedInfo(4));
}

// All results are merged in order into one dictionary. The second result has only a route and a
// formatted address, so it replaces those two and leaves the rest as the first one set them.
TEST(LocationRecord, GeocodeReplyLaterResultsOverwriteEarlierOnes) {
    MCPlacemark placemark;
    EXPECT_EQ(placemark.initWithJsonData(geocodeReply(
                  QStringLiteral("{\"formatted_address\":\"Tverskaya 7, Moscow\",\"address_components\":["
                                 "{\"long_name\":\"7\",\"types\":[\"street_number\"]},"
                                 "{\"long_name\":\"Tverskaya\",\"types\":[\"route\"]},"
                                 "{\"long_name\":\"Moscow\",\"types\":[\"locality\",\"political\"]},"
                                 "{\"long_name\":\"Russia\",\"short_name\":\"RU\",\"types\":[\"country\"]}]},"
                                 "{\"formatted_address\":\"Arbat, Moscow\",\"address_components\":["
                                 "{\"long_name\":\"Arbat\",\"types\":[\"route\"]}]}"))),
              LocStatus::Done);
    const QVariantMap& a = placemark.addressDict();
    EXPECT_EQ(a.value(QStringLiteral("Street")).toString(), QStringLiteral("Arbat"));
    EXPECT_EQ(a.value(QStringLiteral("formatted_address")).toString(), QStringLiteral("Arbat, Moscow"));
    // Both come from the first result, since the second has neither. The code is the country's
    // short_name, "RU", not its long_name.
    EXPECT_EQ(a.value(QStringLiteral("City")).toString(), QStringLiteral("Moscow"));
    EXPECT_EQ(a.value(QStringLiteral("CountryCode")).toString(), QStringLiteral("RU"));

    MCPlacemark none;
    // A valid reply without results and a body that is not JSON give the same status, so callers
    // cannot tell them apart by it.
    EXPECT_EQ(none.initWithJsonData("{\"status\":\"ZERO_RESULTS\",\"results\":[]}"),
              LocStatus::MissingArgument);
    EXPECT_TRUE(none.addressDict().isEmpty());
    EXPECT_EQ(none.initWithJsonData("<html>"), LocStatus::MissingArgument);
}

// Runs the same record through the archive as received and as sent. The sender flag decides only
// whether the custom title survives; the other expectations are the same for both.
TEST(LocationRecord, ArchiveKeepsTheTitleOnlyOfReceivedLocations) {
    for (const bool sender : {false, true}) {
        const LocationDataPtr data =
            MCLocationData::initWithPlaceItem(place(QStringLiteral("Кафе"), QStringLiteral("Тверская")));
        data->setCustomTitle(QStringLiteral("Anna's location"));
        data->setStaticMapFilePath(QStringLiteral("sm_55.500000_37.250000.png"));
        data->setStreetViewFilePath(QStringLiteral("stv.png"));
        data->setSender(sender);
        // Set, like the street view path above, to show that it is absent after the round trip,
        // while the static map's file name is kept.
        data->placesItem()->setIconLocalPath(QStringLiteral("/tmp/icon.png"));
        const LocationDataPtr back = MCLocationData::fromJson(data->toJson());
        EXPECT_EQ(back->customTitle(), sender ? QString() : QStringLiteral("Anna's location"));
        EXPECT_EQ(back->staticMapFilePath(), data->staticMapFilePath());
        EXPECT_EQ(back->streetViewFilePath(), QString());
        EXPECT_EQ(back->bSender(), sender);
        EXPECT_DOUBLE_EQ(back->coordinate().longitude, 37.25);
        EXPECT_EQ(back->getFormattedAddress(), QStringLiteral("Тверская"));
        EXPECT_EQ(back->placesItem()->getString(QStringLiteral("iconFile")), QString());
    }
}

TEST(LocationRecord, AReceivedFileNameNeverLeavesTheLocationFolder) {
    // Only a bare file name has a full path: one with a directory part, or just two dots, gives an
    // empty string, which callers must take as "no file".
    for (const QString& name :
         {QStringLiteral("../secret.png"), QStringLiteral("a/b.png"), QStringLiteral("..")}) {
        MCLocationData data;
        data.setStaticMapFilePath(name);
        EXPECT_EQ(data.staticMapFilePathFull(), QString()) << name.toStdString();
    }
}

TEST(LocationRecord, SharedMapIsDeletedWithItsLastUseAndKeptWithoutCounts) {
    QTemporaryDir dir;
    // The callback refers to the local folder object, so it has to be cleared before the test
    // returns.
    uikit::MCSystemInfo::instance().appDataDir = [&] { return dir.path(); };
    // Reloaded after the callback is set, so that the cache path below lies in the temporary
    // folder.
    MCLocationSettings::reload();
    const QString name = QStringLiteral("sm_55.755800_37.617600.png");
    const QString path = MCLocationSettings::instance().GMLocalCachePath() + QStringLiteral("/") + name;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();

    // No account counts the file's uses: deleting one message keeps it for the others.
    MCLocationData uncounted;
    uncounted.setStaticMapFilePath(name);
    EXPECT_FALSE(uncounted.deleteLocalData());
    EXPECT_TRUE(QFile::exists(path));

    // Plays the part of an account's counter. Both callbacks return the count after the change,
    // and they refer to this local table.
    QHash<QString, int> counts;
    LocationResourceCounts::shared().add = [&](const QString& n) { return ++counts[n]; };
    LocationResourceCounts::shared().remove = [&](const QString& n) -> std::optional<int> {
        // An unknown name gives no number, which keeps "never counted" apart from a count that has
        // dropped to 0.
        if (!counts.contains(n)) {
            return std::nullopt;
        }
        return --counts[n];
    };
    MCLocationData first;
    MCLocationData second;
    // The Unique setter also counts the use, which the plain one above does not. Two records make
    // 2; the first deletion leaves 1 and keeps the file, the second reaches 0, removes the file
    // and clears the record's name.
    first.setStaticMapFilePathUnique(name);
    second.setStaticMapFilePathUnique(name);
    EXPECT_FALSE(first.deleteLocalData());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(second.deleteLocalData());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(second.staticMapFilePath(), QString());
    // The callbacks must go before the locals they refer to. The settings are reloaded last, once
    // the folder callback is gone, so they no longer point into the temporary folder.
    LocationResourceCounts::shared() = {};
    uikit::MCSystemInfo::instance().appDataDir = nullptr;
    MCLocationSettings::reload();
}

TEST(LocationSigning, SignatureIsPaddedWebSafeBase64AndFollowsTheText) {
    const QString text =
        QStringLiteral("/maps/api/place/search/json?key=k&location=55.755800,37.617600&radius=500");
    const QString signature = MCLocationGoogleUrlSign::signUrl(text);
    // An HMAC-SHA1 digest has 20 bytes, which Base64 writes as 27 characters and one "=" of
    // padding. The web-safe alphabet has "-" and "_" in place of "+" and "/".
    EXPECT_EQ(signature.size(), 28);
    EXPECT_TRUE(signature.endsWith(QLatin1Char('=')));
    EXPECT_FALSE(signature.contains(QLatin1Char('+')) || signature.contains(QLatin1Char('/')));
    EXPECT_EQ(signature, MCLocationGoogleUrlSign::signUrl(text));
    EXPECT_NE(signature, MCLocationGoogleUrlSign::signUrl(text + QStringLiteral("1")));
    // HMAC-SHA1 of "abc" with the key bytes "key", as openssl computes it.
    EXPECT_EQ(MCLocationGoogleUrlSign::signUrl(QStringLiteral("abc"), QStringLiteral("a2V5")),
              QStringLiteral("T9CyFSdu8S8rPkyOysKBFJi2Vvw="));
}

TEST(LocationUtils, ValidationWrapsAtTheEnds) {
    // The two ends change places, so stepping past one goes on from the other: a turn left from 60
    // by 60 reaches 0 and becomes 360. Pitch does the same at -90 and 90.
    EXPECT_EQ(MLocationUtils::validateHeading(0), 360);
    EXPECT_EQ(MLocationUtils::validateHeading(360), 0);
    EXPECT_EQ(MLocationUtils::validateHeading(60), 60);
    EXPECT_EQ(MLocationUtils::validatePitch(-90), 90);
    EXPECT_EQ(MLocationUtils::validatePitch(90), -90);
    // The field of view does not wrap: it is held between 30 and 120.
    EXPECT_EQ(MLocationUtils::validateFov(0), 30);
    EXPECT_EQ(MLocationUtils::validateFov(150), 120);
    // A space becomes %20 and a literal plus %2B, so the two stay distinct after decoding.
    EXPECT_EQ(MLocationUtils::urlEncodeValue(QStringLiteral("a&b=c?d+e f")),
              QStringLiteral("a%26b%3Dc%3Fd%2Be%20f"));
}

TEST(LocationUtils, WebAddressesOpenCropsStayInsideAndTracesNameEachValue) {
    EXPECT_TRUE(MLocationUtils::canOpenApplication(QStringLiteral("https://maps.example.test/?ll=1,2")));
    EXPECT_TRUE(MLocationUtils::canOpenApplication(QStringLiteral("http://example.test")));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "https://", "not a url", ""}) {
        EXPECT_FALSE(MLocationUtils::canOpenApplication(QString::fromLatin1(refused))) << refused;
    }
    const LocationDataPtr empty = MLocationUtils::createDataObject();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->location());
    EXPECT_FALSE(empty->placemark());

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The rectangle is cut to the picture: from x 30 and y 20 only 10 by 10 pixels remain of the
    // 40 by 30. One lying wholly outside gives a null image.
    EXPECT_EQ(MLocationUtils::getCroppedImageFromImage(picture, QRect(30, 20, 20, 20)).size(), QSize(10, 10));
    EXPECT_TRUE(MLocationUtils::getCroppedImageFromImage(picture, QRect(50, 50, 5, 5)).isNull());

    DeviceLocation fix;
    fix.coordinate = {55.7558, 37.6176};
    fix.horizontalAccuracy = 20;
    fix.course = 90;
    fix.timestamp = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    const QStringList lines =
        MLocationUtils::formatTraceLocationData(QStringLiteral("fix"), fix).split(u'\n');
    // Each value has a line of its own at a fixed place. The speed was not set, yet its line stays
    // and shows "-", so the later lines do not shift.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("fix"));
    EXPECT_EQ(lines[4], QStringLiteral("coordinate: 55.755800, 37.617600"));
    EXPECT_EQ(lines[5], QStringLiteral("course: 90.00"));
    EXPECT_EQ(lines[7], QStringLiteral("speed: -"));
    location::system::SystemAddress address;
    address.city = QStringLiteral("Москва");
    address.countryCode = QStringLiteral("RU");
    const QString trace = MLocationUtils::formatTracePlacemarkData(QStringLiteral("address"), address);
    // The line breaks on both sides make this match a whole line. The country code ends the text
    // with no line break after it.
    EXPECT_TRUE(trace.contains(QStringLiteral("\nlocality: Москва\n")));
    EXPECT_TRUE(trace.endsWith(QStringLiteral("country code: RU")));
}

TEST(LocationSettingsTest, DefaultsAndProviderIds) {
    // Reloaded first, so that values changed by another test in this process are not taken for the
    // defaults.
    MCLocationSettings::reload();
    const MCLocationSettings& s = MCLocationSettings::instance();
    // The kinds are one string with "|" between them. The exact counts reveal a kind that was
    // added or lost, or two run together by a missing separator.
    EXPECT_EQ(s.GPTypeList.split(QLatin1Char('|')).size(), 97);
    EXPECT_EQ(s.GPTypeListEx.split(QLatin1Char('|')).size(), 29);
    EXPECT_EQ(s.GPKey.size(), 39);
    EXPECT_TRUE(s.GMStaticMapUrl.startsWith(QLatin1String("https://")));
    EXPECT_TRUE(MCLocationSettings::isSupportedPlacesServiceProviderId(QStringLiteral("google")));
    EXPECT_FALSE(MCLocationSettings::isSupportedPlacesServiceProviderId(QStringLiteral("Google")));
    EXPECT_FALSE(MCLocationSettings::isSupportedPlacesServiceProviderId(QString()));
}
