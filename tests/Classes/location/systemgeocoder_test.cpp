/*
 * Checks MCLocationGeoCoder against a fake system geocoder that the fixture supplies through the
 * factory hook. A request makes the coder build and start the fake, the test then answers, fails
 * or cancels it by hand, and the outcome lands in the Answers delegate. The fixture's `available`,
 * `made` and `last` tie the two sides together: whether a geocoder can be had, how many were built
 * and which one is in use.
 */
#include "Classes/location/geocoder.h"
#include "Classes/location/system/positioninginterface.h"

#include <gtest/gtest.h>

using location::system::SystemAddress;

namespace {

// The system's geocoder as a test drives it: it answers when told.
class FakeGeocoder final : public location::system::SystemGeocoder {
public:
    // Counts through the fixture's variable, so a test can tell whether a geocoder was built or
    // reused.
    explicit FakeGeocoder(int* made) { ++*made; }
    // Notes the coordinate even when the start is refused. `startable` decides both the result and
    // whether a request is then pending.
    bool reverseGeocode(double latitude, double longitude) override {
        asked.append({latitude, longitude});
        geocoding = startable;
        return startable;
    }
    void cancel() override {
        geocoding = false;
        ++cancels;
    }
    bool isGeocoding() const override { return geocoding; }
    // The flag is cleared before the callback, so code that runs in it already sees the geocoder
    // as idle.
    void answer(const QList<SystemAddress>& addresses) {
        geocoding = false;
        onAddresses(addresses);
    }

    QList<LocationCoordinate> asked;
    bool geocoding = false;
    bool startable = true;
    int cancels = 0;
};

struct Answers : MILocationGeoResponseDelegate {
    QList<LocationDataPtr> data;
    QList<LocationError> errors;
    void onLocationGeoResponse(const LocationDataPtr& d) override { data.append(d); }
    void onLocationGeoError(const LocationError& e) override { errors.append(e); }
};

class SystemGeocoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads `available` at each call, so a test can change it after the hook is
        // set.
        MCLocationGeoCoder::setFactoryForTesting(
            [this]() -> std::unique_ptr<location::system::SystemGeocoder> {
                if (!available) {
                    return nullptr;
                }
                auto geocoder = std::make_unique<FakeGeocoder>(&made);
                // Ownership passes to the coder under test; `last` is only valid as long as that
                // coder keeps the geocoder.
                last = geocoder.get();
                return geocoder;
            });
    }
    // An empty function removes the hook, whose lambda points into this fixture.
    void TearDown() override { MCLocationGeoCoder::setFactoryForTesting({}); }

    bool available = true;
    int made = 0;
    FakeGeocoder* last = nullptr;
    Answers answers;
};

} // namespace

// One request at a time; the first address found becomes the record's address, none gives an empty one,
// and the system's error and a cancel reach the delegate.
TEST_F(SystemGeocoderTest, TheFirstAddressAnswersAndACancelIsReported) {
    MCLocationGeoCoder geocoder;
    const LocationCoordinate moscow{55.7558, 37.6176};
    // The delegate is checked before anything is built, which is why `made` is still 0.
    EXPECT_EQ(geocoder.detectAddressByLocation(moscow, nullptr), LocStatus::NoDelegate);
    EXPECT_EQ(made, 0);
    ASSERT_EQ(geocoder.detectAddressByLocation(moscow, &answers), LocStatus::Done);
    ASSERT_TRUE(last);
    EXPECT_TRUE(geocoder.isQuerying());
    // Refused by the coder itself: the system geocoder is not asked again, so `asked` stays at one
    // entry.
    EXPECT_EQ(geocoder.detectAddressByLocation(moscow, &answers), LocStatus::Busy);
    EXPECT_EQ(last->asked.size(), 1);

    SystemAddress first;
    first.text = QStringLiteral("Красная площадь, 1, Москва");
    first.street = QStringLiteral("Красная площадь");
    first.streetNumber = QStringLiteral("1");
    first.city = QStringLiteral("Москва");
    first.countryCode = QStringLiteral("RU");
    SystemAddress second;
    second.text = QStringLiteral("Москва");
    // Only the first of the two addresses is used. Its text is taken over unchanged, while street
    // and number are joined to "Красная площадь 1".
    last->answer({first, second});
    ASSERT_EQ(answers.data.size(), 1);
    ASSERT_TRUE(answers.data[0]->placemark());
    const QVariantMap address = answers.data[0]->placemark()->addressDict();
    EXPECT_EQ(address.value(QStringLiteral("formatted_address")), first.text);
    EXPECT_EQ(address.value(QStringLiteral("Street")), QStringLiteral("Красная площадь 1"));
    EXPECT_EQ(address.value(QStringLiteral("City")), first.city);
    EXPECT_EQ(address.value(QStringLiteral("CountryCode")), QStringLiteral("RU"));
    EXPECT_EQ(answers.data[0]->getFormattedAddress(), first.text);

    // The geocoder made at the first request serves the next ones.
    ASSERT_EQ(geocoder.detectAddressByLocation(moscow, &answers), LocStatus::Done);
    // No address found is still an answer: the delegate gets a record with an empty address, not
    // an error.
    last->answer({});
    ASSERT_EQ(answers.data.size(), 2);
    EXPECT_TRUE(answers.data[1]->getFormattedAddress().isEmpty());
    ASSERT_EQ(geocoder.detectAddressByLocation(moscow, &answers), LocStatus::Done);
    // The fake has no helper for failures, so the request is marked as ended by hand before the
    // error is raised, in the same order as in answer().
    last->geocoding = false;
    last->onError(2, QStringLiteral("network"));
    ASSERT_EQ(answers.errors.size(), 1);
    EXPECT_EQ(answers.errors[0].domain, kSystemLocationGeoCoderDomain);
    EXPECT_EQ(made, 1);

    ASSERT_EQ(geocoder.detectAddressByLocation(moscow, &answers), LocStatus::Done);
    // The delegate hears of the cancel during this call, as the second error after the network
    // one. With nothing pending, a further cancel gives NotStarted.
    EXPECT_EQ(geocoder.cancelRequest(), LocStatus::Done);
    ASSERT_EQ(answers.errors.size(), 2);
    EXPECT_EQ(answers.errors[1].domain, QStringLiteral("SystemLocationGeoCoder"));
    EXPECT_EQ(answers.errors[1].code, kLocationCancelledCode);
    EXPECT_FALSE(geocoder.isQuerying());
    EXPECT_EQ(geocoder.cancelRequest(), LocStatus::NotStarted);
}

// Without a geocoding service of the system (as on this desktop, whose positioning brings none), or when
// the request cannot start, the geocoder says so at once.
TEST_F(SystemGeocoderTest, WithoutTheSystemsServiceARequestIsNotStarted) {
    // The factory now returns null, so the request ends with a status and no geocoder is made.
    available = false;
    MCLocationGeoCoder geocoder;
    EXPECT_EQ(geocoder.detectAddressByLocation({1, 2}, &answers), LocStatus::NotStarted);
    EXPECT_EQ(geocoder.cancelRequest(), LocStatus::NotStarted);
    // The same coder succeeds once a geocoder can be had, so an earlier failure to get one is not
    // remembered.
    available = true;
    ASSERT_EQ(geocoder.detectAddressByLocation({1, 2}, &answers), LocStatus::Done);
    last->startable = false;
    // Ends the pending request first; otherwise the next call would return Busy and not show the
    // refused start.
    last->answer({});
    EXPECT_EQ(geocoder.detectAddressByLocation({1, 2}, &answers), LocStatus::NotStarted);
    // A request that did not start is reported by its status alone; the delegate gets no error as
    // well.
    EXPECT_TRUE(answers.errors.isEmpty());

    // The app's own module, as it is built here.
    MCLocationGeoCoder::setFactoryForTesting({});
    // A new coder is needed, because the one above already holds the fake from the hook.
    MCLocationGeoCoder system;
    EXPECT_EQ(system.detectAddressByLocation({1, 2}, &answers), LocStatus::NotStarted);
}
