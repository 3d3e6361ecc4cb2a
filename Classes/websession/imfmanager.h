// IM forwarding to SMS: the user's registered mobile numbers and the notify mode, kept in the user
// defaults, the forwarding requests sent through the default web IM session, and the notifications that
// tell the SMS screens how those requests ended. When a changed setting needs a new session, the manager
// restarts it through the app's sign-out and sign-in (VavSessionAppHooks), telling the user first when
// a settings screen closes. Main thread.
#pragma once

#include "platform/foundation/clock.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

inline const QString kIMFSetIMFSucceeded = QStringLiteral("IMFNotificationSetIMFSucceeded");
inline const QString kIMFSetIMFFailed = QStringLiteral("IMFNotificationSetIMFFailed");
inline const QString kIMFConfirmDeviceSucceeded = QStringLiteral("IMFNotificationConfirmDeviceSucceeded");
inline const QString kIMFConfirmDeviceFailed = QStringLiteral("IMFNotificationConfirmDeviceFailed");
inline const QString kIMFDeleteDeviceSucceeded = QStringLiteral("IMFNotificationDeleteDeviceSucceeded");
inline const QString kIMFDeleteDeviceFailed = QStringLiteral("IMFNotificationDeleteDeviceFailed");

namespace imfdevice {
QString phoneNumber(const QVariantMap& device);
bool isDeviceEnabled(const QVariantMap& device);
bool isDeviceConfirmed(const QVariantMap& device);
// Ten digits as 3-3-4 groups joined by hyphens; any other length unchanged.
QString phoneNumberFormatted(const QVariantMap& device);
} // namespace imfdevice

class IMFManager : public QObject {
    Q_OBJECT
public:
    static IMFManager& sharedManager();
    IMFManager();

    bool currentUserIsIMFEnabled() const;
    void setCurrentUserIsIMFEnabled(bool on);
    QString currentUserNotifyModeNotFiltered() const;
    QString currentUserNotifyMode() const;
    void setCurrentUserNotifyMode(const QString& mode);
    QVariantList currentUserIMFSettings() const;
    std::optional<QVariantMap> currentEnabledDevice() const;
    bool isIMFDeviceEnabled() const;
    std::optional<QVariantMap> getIMFDevice(const QString& number) const;
    bool doesDeviceExist(const QString& number) const { return bool(getIMFDevice(number)); }
    bool enableLastIMFDevice();
    bool enableFirstConfirmedIMFDevice();
    void disableEnabledIMFDevices();

    void getIMF();
    void setIMFForDeviceNumber(const QString& number, bool enabled);
    void confirmDevice(const QString& number, const QString& code);
    void sendDeviceConfirmation(const QString& number);
    void deleteDevice(const QString& number);
    void startNotify();
    bool pendingSignInNeeded() const { return pendingSignInNeeded_; }
    // Set by whoever changes a setting that the running session cannot take over.
    void setPendingSignInNeeded(bool needed) { pendingSignInNeeded_ = needed; }
    bool pendingGetIMFCall() const { return pendingGetIMFCall_; }

    // Signs the session out now (when it is online) and in again once it has gone; the pending mark
    // is cleared either way.
    void forceRestartSession();
    void cancelRestartSession() { pendingSignInNeeded_ = false; }
    void restartSession();
    // With the session online and a restart pending: says so in an alert, whose dismissal signs in
    // again, and restarts. The completion of the SMS and the general settings screens.
    void handleSMSSignOutIfNeeded();
    void onSMSNotificationsCompleted() { handleSMSSignOutIfNeeded(); }
    void onGenericPreferencesCompleted() { handleSMSSignOutIfNeeded(); }

private:
    void onConnectionChanged();
    void signInAfter(std::int64_t ms);
    void onGetIMF(const QVariantMap& data);
    void onSetIMF(const QVariantMap& reply);
    void onConfirmDevice(const QVariantMap& reply);
    void onDeleteDevice(const QVariantMap& reply);
    void post(const QString& name);

    bool pendingGetIMFCall_ = false;
    bool pendingSignInNeeded_ = false;
    bool enabled_ = false;
    bool showedSignOutAlert_ = false;
    bool watchingSignOut_ = false;
    platform::ScopedDelayedCall signIn_;
    QString confirmDeviceNumber_;
};
