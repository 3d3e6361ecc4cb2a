#include "Classes/bridge/platformgetter.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QSysInfo>
#include <QUuid>
#include <mutex>

ObjCUniversalGetter* ObjCUniversalGetter::instance() {
    static ObjCUniversalGetter* getter = [] {
        auto* g = new ObjCUniversalGetter();
        QMPlatform::setUniversalGetter(g);
        return g;
    }();
    return getter;
}

QString ObjCUniversalGetter::clientDescription() {
    return QStringLiteral("Korvel iPhone Client %1 model=\"%2\" os=\"%3\"")
        .arg(platform::UserDefaults::standard().string(kAppShortVersionKey),
             QSysInfo::currentCpuArchitecture(), QSysInfo::productVersion());
}

QByteArray ObjCUniversalGetter::pushToken() {
    if (!platform::UserDefaults::standard().boolean(kPrefPushKey, true))
        return {};
    return KVPushUnsignManager::pushToken();
}

QByteArray ObjCUniversalGetter::clientKey() {
    return platform::Config::instance()
        .string(QStringLiteral("uvo"), QStringLiteral("key"), QString::fromLatin1(kDefaultClientKey))
        .toUtf8();
}

QString ObjCUniversalGetter::deviceId() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    QString id = defaults.string(kDeviceIdKey);
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setValue(kDeviceIdKey, id);
    }
    return id;
}

int ObjCUniversalGetter::networkType() {
    const platform::NetworkState& state = platform::NetworkState::instance();
    if (!state.isReachable())
        return 0;
    return state.kind() == platform::NetworkKind::Cellular ? 2 : 1;
}
