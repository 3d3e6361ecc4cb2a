#include "Classes/websession/imfmanager.h"

#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QPointer>

namespace {

const QString kSettingsKey = QStringLiteral("imf_settings");
const QString kEnabledKey = QStringLiteral("imf_enabled");
const QString kNotifyModeKey = QStringLiteral("imf_notify_mode");
const QString kLastEnabledKey = QStringLiteral("imf_last_enabled_device");

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

int statusOf(const QVariantMap& reply) {
    return wimurl::valueForKeyPath(reply, QStringLiteral("response.statusCode")).toInt();
}

} // namespace

namespace imfdevice {
QString phoneNumber(const QVariantMap& device) {
    return device.value(QStringLiteral("phone")).toString();
}
bool isDeviceEnabled(const QVariantMap& device) {
    return device.value(QStringLiteral("enabled")).toBool();
}
bool isDeviceConfirmed(const QVariantMap& device) {
    return device.value(QStringLiteral("confirmed")).toBool();
}
QString phoneNumberFormatted(const QVariantMap& device) {
    const QString number = phoneNumber(device);
    if (number.size() != 10) {
        return number;
    }
    return number.left(3) + QLatin1Char('-') + number.mid(3, 3) + QLatin1Char('-') + number.mid(6);
}
} // namespace imfdevice

IMFManager& IMFManager::sharedManager() {
    static IMFManager* manager = new IMFManager;
    return *manager;
}

IMFManager::IMFManager() {
    auto& center = platform::NotificationCenter::instance();
    center.observe(QStringLiteral("VavSessionNotificationGetIMF"), this,
                   [this](const platform::Notification& n) { onGetIMF(n.userInfo); });
    center.observe(QStringLiteral("VavSessionNotificationSetIMF"), this,
                   [this](const platform::Notification& n) { onSetIMF(n.userInfo); });
    center.observe(QStringLiteral("VavSessionNotificationConfirmDevice"), this,
                   [this](const platform::Notification& n) { onConfirmDevice(n.userInfo); });
    center.observe(QStringLiteral("VavSessionNotificationDeleteDevice"), this,
                   [this](const platform::Notification& n) { onDeleteDevice(n.userInfo); });
}

void IMFManager::post(const QString& name) {
    platform::NotificationCenter::instance().post(name, this);
}

bool IMFManager::currentUserIsIMFEnabled() const {
    return defaults().boolean(kEnabledKey);
}

void IMFManager::setCurrentUserIsIMFEnabled(bool on) {
    // The switch is not stored: forwarding follows the service's device list, not a local flag.
    enabled_ = on;
}

QString IMFManager::currentUserNotifyModeNotFiltered() const {
    return defaults().string(kNotifyModeKey, QStringLiteral("sendOnePerConversation"));
}

QString IMFManager::currentUserNotifyMode() const {
    const QString mode = currentUserNotifyModeNotFiltered();
    return !mode.isEmpty() && currentUserIsIMFEnabled() ? mode : QStringLiteral("disabled");
}

void IMFManager::setCurrentUserNotifyMode(const QString& mode) {
    const QString value = mode.isEmpty() ? QStringLiteral("disabled") : mode;
    if (!defaults().contains(kNotifyModeKey) || defaults().string(kNotifyModeKey) != value) {
        defaults().setValue(kNotifyModeKey, value);
    }
}

QVariantList IMFManager::currentUserIMFSettings() const {
    return defaults().value(kSettingsKey).toList();
}

std::optional<QVariantMap> IMFManager::currentEnabledDevice() const {
    for (const QVariant& device : currentUserIMFSettings()) {
        if (imfdevice::isDeviceEnabled(device.toMap())) {
            return device.toMap();
        }
    }
    return std::nullopt;
}

bool IMFManager::isIMFDeviceEnabled() const {
    for (const QVariant& device : currentUserIMFSettings()) {
        if (imfdevice::isDeviceEnabled(device.toMap()) && imfdevice::isDeviceConfirmed(device.toMap())) {
            return true;
        }
    }
    return false;
}

std::optional<QVariantMap> IMFManager::getIMFDevice(const QString& number) const {
    for (const QVariant& device : currentUserIMFSettings()) {
        if (imfdevice::phoneNumber(device.toMap()) == number) {
            return device.toMap();
        }
    }
    return std::nullopt;
}

bool IMFManager::enableLastIMFDevice() {
    const QString last = defaults().string(kLastEnabledKey);
    if (last.isEmpty() || !doesDeviceExist(last)) {
        return false;
    }
    setIMFForDeviceNumber(last, true);
    return true;
}

bool IMFManager::enableFirstConfirmedIMFDevice() {
    for (const QVariant& device : currentUserIMFSettings()) {
        if (imfdevice::isDeviceConfirmed(device.toMap())) {
            setIMFForDeviceNumber(imfdevice::phoneNumber(device.toMap()), true);
            return true;
        }
    }
    return false;
}

void IMFManager::disableEnabledIMFDevices() {
    for (const QVariant& device : currentUserIMFSettings()) {
        const QVariantMap map = device.toMap();
        if (imfdevice::isDeviceConfirmed(map) && imfdevice::isDeviceEnabled(map)) {
            setIMFForDeviceNumber(imfdevice::phoneNumber(map), false);
            defaults().setValue(kLastEnabledKey, imfdevice::phoneNumber(map));
        }
    }
}

void IMFManager::getIMF() {
    VavSession* session = VavSession::defaultSession();
    if (!session || pendingGetIMFCall_) {
        return;
    }
    pendingGetIMFCall_ = true;
    session->getIMF();
}

void IMFManager::setIMFForDeviceNumber(const QString& number, bool enabled) {
    if (VavSession* session = VavSession::defaultSession()) {
        session->setIMFForDeviceNumber(number, enabled);
    }
}

void IMFManager::confirmDevice(const QString& number, const QString& code) {
    if (VavSession* session = VavSession::defaultSession()) {
        confirmDeviceNumber_ = number;
        session->confirmDevice(number, code);
    }
}

void IMFManager::sendDeviceConfirmation(const QString& number) {
    if (VavSession* session = VavSession::defaultSession()) {
        session->sendDeviceConfirmation(number);
    }
}

void IMFManager::deleteDevice(const QString& number) {
    VavSession* session = VavSession::defaultSession();
    if (!session) {
        post(kIMFDeleteDeviceFailed);
        return;
    }
    session->deleteDevice(number);
}

void IMFManager::startNotify() {
    if (VavSession* session = VavSession::defaultSession()) {
        session->startNotify();
    }
}

void IMFManager::onGetIMF(const QVariantMap& data) {
    const QVariant devices = data.value(QStringLiteral("imfDevices"));
    if (devices.isValid() && devices.toList() != currentUserIMFSettings()) {
        defaults().setValue(kSettingsKey, devices.toList());
    }
    pendingGetIMFCall_ = false;
}

void IMFManager::onSetIMF(const QVariantMap& reply) {
    if (statusOf(reply) == 200) {
        if (VavSession* session = VavSession::defaultSession()) {
            session->getIMF();
        }
        post(kIMFSetIMFSucceeded);
    } else {
        post(kIMFSetIMFFailed);
    }
}

void IMFManager::onConfirmDevice(const QVariantMap& reply) {
    if (statusOf(reply) != 200) {
        post(kIMFConfirmDeviceFailed);
        return;
    }
    if (VavSession* session = VavSession::defaultSession()) {
        session->setIMFForDeviceNumber(confirmDeviceNumber_, true);
        confirmDeviceNumber_.clear();
    }
    post(kIMFConfirmDeviceSucceeded);
}

void IMFManager::onDeleteDevice(const QVariantMap& reply) {
    if (statusOf(reply) == 200) {
        if (VavSession* session = VavSession::defaultSession()) {
            session->getIMF();
        }
        post(kIMFDeleteDeviceSucceeded);
    } else {
        post(kIMFDeleteDeviceFailed);
    }
}

void IMFManager::forceRestartSession() {
    pendingSignInNeeded_ = false;
    restartSession();
}

void IMFManager::restartSession() {
    VavSession* session = VavSession::defaultSession();
    if (session && session->isConnected()) {
        if (!watchingSignOut_) {
            watchingSignOut_ = true;
            platform::NotificationCenter::instance().observe(
                kVavConnectionChangedNotification, this,
                [this](const platform::Notification&) { onConnectionChanged(); });
        }
        if (const auto& signOut = VavSession::appHooks().signOut) {
            signOut();
        }
    }
    pendingSignInNeeded_ = false;
}

void IMFManager::onConnectionChanged() {
    VavSession* session = VavSession::defaultSession();
    if (!session || session->connectionState() != 0) {
        return;
    }
    platform::NotificationCenter::instance().removeObserver(this, kVavConnectionChangedNotification);
    watchingSignOut_ = false;
    if (showedSignOutAlert_) {
        // The alert's dismissal signs in.
        showedSignOutAlert_ = false;
        return;
    }
    signInAfter(500);
}

void IMFManager::handleSMSSignOutIfNeeded() {
    VavSession* session = VavSession::defaultSession();
    if (!session || !session->isConnected() || !pendingSignInNeeded_) {
        return;
    }
    if (const auto& alert = VavSession::appHooks().alert) {
        alert(QStringLiteral("SignIn Session Settings Title"),
              QStringLiteral("SignIn Session Settings Message"), [self = QPointer<IMFManager>(this)] {
                  if (self) {
                      self->signInAfter(100);
                  }
              });
        // Without an alert nothing would sign in: the end of the old session does it then.
        showedSignOutAlert_ = true;
    }
    forceRestartSession();
}

void IMFManager::signInAfter(std::int64_t ms) {
    signIn_ = platform::Clock::instance().callAfter(ms, this, [] {
        if (const auto& signIn = VavSession::appHooks().signIn) {
            signIn();
        }
    });
}
