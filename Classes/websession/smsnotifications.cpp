#include "Classes/websession/smsnotifications.h"

#include "Classes/websession/imfmanager.h"
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

SMSNotificationsPresenter::SMSNotificationsPresenter() {
    platform::NotificationCenter::instance().observe(
        QLatin1String(platform::kUserDefaultsDidChangeNotification), this,
        [this](const platform::Notification& n) {
            if (n.userInfo.value(QStringLiteral("key")) == QStringLiteral("imf_settings")) {
                Q_EMIT changed();
            }
        });
}

void SMSNotificationsPresenter::willAppear() {
    IMFManager& imf = IMFManager::sharedManager();
    setSwitch(imf.currentUserIsIMFEnabled());
    imf.getIMF();
    typeIndex_ = imf.currentUserNotifyModeNotFiltered() == QLatin1String("sendOnlyOne") ? 1 : 0;
}

void SMSNotificationsPresenter::setSwitch(bool on) {
    switch_ = on;
    IMFManager::sharedManager().setCurrentUserIsIMFEnabled(on);
    Q_EMIT changed();
}

QList<SMSNotificationsPresenter::Section> SMSNotificationsPresenter::sections() const {
    Section onOff;
    onOff.rows = 1;
    onOff.hasFooter = !switch_;
    if (!switch_) {
        return {onOff};
    }
    Section numbers;
    numbers.header = QStringLiteral("Choose a Mobile Number...");
    for (const QVariant& device : IMFManager::sharedManager().currentUserIMFSettings()) {
        const QVariantMap map = device.toMap();
        numbers.devices.append(
            {imfdevice::phoneNumberFormatted(map), imfdevice::isDeviceEnabled(map),
             imfdevice::isDeviceConfirmed(map) ? QString() : QStringLiteral("Pending Confirmation")});
    }
    numbers.rows = int(numbers.devices.size()) + 1;
    Section modes;
    modes.header = QStringLiteral("Send a Notification When...");
    modes.rows = 2;
    modes.hasFooter = true;
    return {onOff, numbers, modes};
}

SMSNotificationsPresenter::Tap SMSNotificationsPresenter::select(int section, int row) {
    if (section == 2 && (row == 0 || row == 1)) {
        typeIndex_ = row;
        Q_EMIT changed();
        return {Action::ChooseMode, {}};
    }
    if (section != 1) {
        return {};
    }
    const QVariantList devices = IMFManager::sharedManager().currentUserIMFSettings();
    if (row == devices.size()) {
        return {Action::PushAddNumber, {}};
    }
    if (row < 0 || row > devices.size()) {
        return {};
    }
    const QVariantMap device = devices[row].toMap();
    const QString number = imfdevice::phoneNumber(device);
    if (!imfdevice::isDeviceConfirmed(device)) {
        return {Action::PresentConfirmation, number};
    }
    if (!imfdevice::isDeviceEnabled(device)) {
        IMFManager::sharedManager().setIMFForDeviceNumber(number, true);
        return {Action::EnableNumber, number};
    }
    return {};
}

void SMSNotificationsPresenter::willDisappear() {
    IMFManager& imf = IMFManager::sharedManager();
    imf.setCurrentUserNotifyMode(typeIndex_ == 0 ? QStringLiteral("sendOnePerConversation")
                                                 : QStringLiteral("sendOnlyOne"));
    imf.setCurrentUserIsIMFEnabled(switch_);
}

QList<std::pair<QString, QString>> SMSNotificationsPresenter::finish() {
    IMFManager& imf = IMFManager::sharedManager();
    const VavSession* session = VavSession::defaultSession();
    const auto restartDue = [&] { return session && session->isConnected() && imf.pendingSignInNeeded(); };
    QList<std::pair<QString, QString>> alerts;
    if (switch_ && imf.currentUserIMFSettings().isEmpty()) {
        switch_ = false;
        imf.setCurrentUserIsIMFEnabled(false);
        alerts.append(
            {QStringLiteral("SMS Notification"), QStringLiteral("SMS Turned Off Due To No Device Message")});
        // Forwarding is off again: nothing is left for a new session to take over.
        if (restartDue()) {
            imf.cancelRestartSession();
        }
    }
    if (!completion_) {
        if (restartDue()) {
            alerts.append({QStringLiteral("SignIn Session Settings Title"),
                           QStringLiteral("SignIn Session Settings Message")});
            imf.forceRestartSession();
        }
    } else {
        completion_();
    }
    return alerts;
}

SMSNotificationsAddPhoneNumberPresenter::SMSNotificationsAddPhoneNumberPresenter() {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kIMFSetIMFFailed, this, [this](const platform::Notification&) {
        if (!saving_) {
            return;
        }
        saving_ = false;
        failedAlert_ = QStringLiteral("Device Registration Failed");
        Q_EMIT changed();
    });
    center.observe(kIMFSetIMFSucceeded, this, [this](const platform::Notification&) {
        if (!saving_) {
            return;
        }
        saving_ = false;
        failedAlert_.reset();
        succeeded_ = true;
        Q_EMIT changed();
    });
}

QString SMSNotificationsAddPhoneNumberPresenter::termsPage() {
    return VavEndpoints::current().termsPageURL;
}

QString SMSNotificationsAddPhoneNumberPresenter::mobilePage() {
    return VavEndpoints::current().mobilePageURL;
}

QString SMSNotificationsAddPhoneNumberPresenter::getValidDeviceNumber(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    return digits;
}

void SMSNotificationsAddPhoneNumberPresenter::textChanged(const QString& text) {
    text_ = text;
    saveEnabled_ = getValidDeviceNumber(text).size() >= 10;
}

void SMSNotificationsAddPhoneNumberPresenter::save() {
    if (!saveEnabled()) {
        return;
    }
    saving_ = true;
    failedAlert_.reset();
    IMFManager::sharedManager().setIMFForDeviceNumber(getValidDeviceNumber(text_), true);
}

SMSNotificationsConfCodePresenter::SMSNotificationsConfCodePresenter(const QString& number)
    : number_(number) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kIMFConfirmDeviceFailed, this, [this](const platform::Notification&) {
        doneEnabled_ = code_.size() >= 4;
        resendEnabled_ = true;
        failedAlert_ = QStringLiteral("Confirm Code Failed");
        code_.clear();
        Q_EMIT changed();
    });
    center.observe(kIMFConfirmDeviceSucceeded, this, [this](const platform::Notification&) {
        doneEnabled_ = true;
        successful_ = true;
        Q_EMIT changed();
    });
    center.observe(QStringLiteral("VavSessionNotificationSendDeviceConfirmation"), this,
                   [this](const platform::Notification&) {
                       resendEnabled_ = true;
                       Q_EMIT changed();
                   });
}

void SMSNotificationsConfCodePresenter::codeChanged(const QString& code) {
    code_ = code;
    doneEnabled_ = code.size() >= 4;
}

void SMSNotificationsConfCodePresenter::done() {
    if (!doneEnabled_) {
        return;
    }
    doneEnabled_ = false;
    resendEnabled_ = false;
    failedAlert_.reset();
    IMFManager::sharedManager().confirmDevice(number_, code_);
}

void SMSNotificationsConfCodePresenter::resend() {
    if (number_.isEmpty() || !resendEnabled_) {
        return;
    }
    if (VavSession* session = VavSession::defaultSession()) {
        session->sendDeviceConfirmation(number_);
        resendEnabled_ = false;
    }
}
