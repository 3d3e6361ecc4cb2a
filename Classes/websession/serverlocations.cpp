/*
 * Supplies the web session client's endpoint settings and lets a named server location override
 * some of them. VavEndpoints::current() reads the configuration on first use and then hands out
 * one mutable object, so a change to it is seen by later readers. YAVServerManager loads its JSON
 * list once, in the constructor, and its lookups work on that copy. Choosing a location only
 * stores its name; applyDefaultLocation has to be called to resolve the name to an entry and write
 * that entry's values into the endpoints.
 */
#include "Classes/websession/serverlocations.h"

#include "Classes/websession/vavsession.h"
#include "platform/foundation/config.h"
#include "platform/foundation/userdefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One key for two places: the user's stored choice in UserDefaults, and the list's own default at
// the top level of the JSON.
const QString kDefaultLocationKey = QStringLiteral("default_location");

} // namespace

VavEndpoints VavEndpoints::fromConfig() {
    const platform::Config& config = platform::Config::instance();
    const QString section = QStringLiteral("websession");
    VavEndpoints e;
    e.apiBaseURL = config.string(QStringLiteral("uvo"), QStringLiteral("api"),
                                 QStringLiteral("https://api.uvo.invalid/"));
    e.authBaseURL = config.string(QStringLiteral("uvo"), QStringLiteral("auth"),
                                  QStringLiteral("https://auth.uvo.invalid/"));
    e.devKey = config.string(section, QStringLiteral("devkey"), QStringLiteral("Rw7kTq2ZxLm4HvNe"));
    // Keeps the configured key apart from devKey, which a location may overwrite, so that
    // applyDefaultLocation can return to it.
    e.builtInDevKey = e.devKey;
    e.moodlineSettingsURL = config.string(section, QStringLiteral("moodline"),
                                          QStringLiteral("https://moodline.uvo.invalid/settings"));
    e.screenNameAuthURL = config.string(section, QStringLiteral("screenname"),
                                        QStringLiteral("https://id.uvo.invalid/_cqr/login/login.psp"));
    e.termsPageURL = config.string(section, QStringLiteral("terms"));
    e.mobilePageURL = config.string(section, QStringLiteral("mobile"));
    return e;
}

VavEndpoints& VavEndpoints::current() {
    static VavEndpoints endpoints = fromConfig();
    return endpoints;
}

YAVServerManager& YAVServerManager::sharedManager() {
    static YAVServerManager manager(
        platform::Config::instance().string(QStringLiteral("websession"), QStringLiteral("servers")));
    return manager;
}

// file_ has to be set before load() runs, since load() finds the file through path().
YAVServerManager::YAVServerManager(const QString& file) : file_(file) {
    servers_ = load();
}

QString YAVServerManager::path() const {
    return !file_.isEmpty() && QFileInfo(file_).isFile() ? file_ : QString();
}

QVariantMap YAVServerManager::load() const {
    const QString file = path();
    if (file.isEmpty()) {
        return {};
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(in.readAll()).object().toVariantMap();
}

QVariantList YAVServerManager::getLocationArray() const {
    return servers_.value(QStringLiteral("locations")).toList();
}

// The first entry whose name matches without regard to case wins, so "east" finds "East". An empty
// name is refused up front, because it would otherwise match an entry that has no location_name.
QVariantMap YAVServerManager::locationDictionaryWithName(const QVariantList& locations, const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    for (const QVariant& item : locations) {
        const QVariantMap location = item.toMap();
        if (location.value(QStringLiteral("location_name")).toString().compare(name, Qt::CaseInsensitive) ==
            0) {
            return location;
        }
    }
    return {};
}

QStringList YAVServerManager::locationArrayOfNames(const QVariantList& locations) {
    QStringList names;
    for (const QVariant& item : locations) {
        names.append(item.toMap().value(QStringLiteral("location_name")).toString());
    }
    return names;
}

bool YAVServerManager::locationExistsWithName(const QVariantList& locations, const QString& name) {
    // An empty map can stand for "not found" because a matching entry holds at least its
    // location_name.
    return !locationDictionaryWithName(locations, name).isEmpty();
}

QString YAVServerManager::defaultLocation() const {
    if (servers_.isEmpty()) {
        return {};
    }
    const QVariantList locations = getLocationArray();
    const QString chosen = platform::UserDefaults::standard().string(kDefaultLocationKey);
    if (locationExistsWithName(locations, chosen)) {
        return chosen;
    }
    const QString fallback = servers_.value(kDefaultLocationKey).toString();
    // The list's own default is checked as well, so the result is either a name that the list
    // holds or empty.
    return locationExistsWithName(locations, fallback) ? fallback : QString();
}

void YAVServerManager::setDefaultLocation(const QString& name) {
    if (name.isEmpty()) {
        return;
    }
    // Stored without a check against the list; defaultLocation() makes that check when it reads
    // the name back.
    platform::UserDefaults::standard().setValue(kDefaultLocationKey, name);
    platform::UserDefaults::standard().synchronize();
}

QVariantMap YAVServerManager::defaultLocationSettings() const {
    return locationDictionaryWithName(getLocationArray(), defaultLocation());
}

void YAVServerManager::applyDefaultLocation(VavEndpoints& endpoints) const {
    const QVariantMap location = defaultLocationSettings();
    if (location.isEmpty()) {
        return;
    }
    if (location.contains(QStringLiteral("moodline_photo_api_url"))) {
        endpoints.moodlinePhotoApiURL = location.value(QStringLiteral("moodline_photo_api_url")).toString();
        // The session's photo server is one value for the whole process.
        VavSession::setMoodlinePhotoAPIServer(endpoints.moodlinePhotoApiURL);
    }
    if (location.contains(QStringLiteral("moodline_settings_url"))) {
        endpoints.moodlineSettingsURL = location.value(QStringLiteral("moodline_settings_url")).toString();
    }
    // Falls back to the built-in key, not to the current one, so that moving from a location with
    // its own key to one without does not keep the earlier key.
    endpoints.devKey = location.value(QStringLiteral("vav_dev_key"), endpoints.builtInDevKey).toString();
    endpoints.screenNameAuthURL = location.value(QStringLiteral("sns_auth_url")).toString();
}
