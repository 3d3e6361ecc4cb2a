// A private app folder with the loopback maps service and the settings pointed at it, and delegates that
// record what the location classes answer. Main thread.
#pragma once

#include "Classes/location/infomanager.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/placesmanager.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/config.h"
#include "platform/ui/alert.h"
#include "testnet/maps/mapsserver.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace loctest {

// Latitude first, then longitude.
inline constexpr LocationCoordinate kMoscow{55.7558, 37.6176};

// Each step of the setup feeds the next: the started network supplies the configuration text, and
// the settings are reloaded once folder and configuration are in place.
class MapsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterAppFolder(dir);
        QString error;
        // If the service does not start, the assertion skips the test's body, but GoogleTest still
        // runs TearDown().
        ASSERT_TRUE(net.start(&error, {QStringLiteral("maps")})) << error.toStdString();
        // Borrowed from the network object, so it is not to be used after net.stop().
        maps = net.service<testnet::maps::MapsServer>(QStringLiteral("maps"));
        ASSERT_TRUE(platform::Config::instance().parse(net.configText()));
        // The function holds the fixture's address, so TearDown() must take it away before the
        // fixture is destroyed.
        uikit::MCSystemInfo::instance().appDataDir = [this] {
            return dir.filePath(QStringLiteral("Documents/user"));
        };
        MCLocationSettings::reload();
    }
    void TearDown() override {
        uikit::MCSystemInfo::instance().appDataDir = nullptr;
        net.stop();
        apptest::leaveAppFolder();
        // Reloaded after the folder is left, so that the next test does not start with settings
        // read for this one.
        MCLocationSettings::reload();
    }
    QString locationFolder() { return MCLocationSettings::instance().GMLocalCachePath(); }

    QTemporaryDir dir;
    testnet::TestNet net;
    testnet::maps::MapsServer* maps = nullptr;
};

// Keeps each kind of answer in its own list. The order within a list is kept, the order between
// kinds is not.
struct GMRecorder : MILocationGMResponseDelegate {
    QStringList files;
    QList<QImage> images;
    QList<QByteArray> data;
    QList<LocationError> errors;
    // Returned by answersImage(); a test that wants the other form of answer sets it to false
    // before asking.
    bool takesImages = true;
    // Counts errors too, so a test can wait for an answer of whatever kind and then check which
    // list it is in.
    int answers() const { return int(files.size() + images.size() + data.size() + errors.size()); }
    void onGMResponse(const QString& fileName) override { files << fileName; }
    void onGMError(const LocationError& error) override { errors << error; }
    bool answersImage() const override { return takesImages; }
    void onGMResponseImage(const QImage& image) override { images << image; }
    void onGMResponseData(const QByteArray& bytes) override { data << bytes; }
};

// The four error callbacks share one list, so the entry has to tell them apart. Item details are
// accepted and dropped.
struct PlacesRecorder : MILocationPlacesManagerDelegate {
    QList<PlaceList> places;
    QList<LocationError> errors;
    int distances = 0;
    void onLocationPlacesResponse(const PlaceList& list) override { places << list; }
    void onLocationPlacesError(const LocationError& error) override { errors << error; }
    void onLocationDistanceResponse() override { ++distances; }
    void onLocationDistanceError(const LocationError& error) override { errors << error; }
    void onLocationPlacesItemInfoResponse(const QVariantMap&) override {}
    void onLocationPlacesItemInfoError(const LocationError& error) override { errors << error; }
    void onPlacesRequestError(const LocationError& error) override { errors << error; }
};

struct InfoRecorder : MILocationInfoResponseDelegate {
    QList<LocationDataPtr> responses;
    QList<LocationError> errors;
    // Successes and errors together, which lets a waiting test end on a failure as well.
    int answers() const { return int(responses.size() + errors.size()); }
    void onLocationInfoResponse(const LocationDataPtr& data) override { responses << data; }
    void onLocationInfoError(const LocationError& error) override { errors << error; }
};

// With TIVRA_TEST_SHOTS set, the window's picture goes there under `name` (looking at the screens in
// a real X server).
inline void shot(QWidget* window, const QString& name) {
    // Without the variable, or without a window, nothing happens, so tests call this freely. The
    // folder must exist already, since save() does not create it.
    const QString folder = qEnvironmentVariable("TIVRA_TEST_SHOTS");
    if (!folder.isEmpty() && window) {
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

} // namespace loctest
