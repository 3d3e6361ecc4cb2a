// Location privacy, blocking, IM forwarding, push parameters, usage statistics and action reports.
#include "Classes/websession/imfmanager.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/config.h"
#include "platform/foundation/userdefaults.h"

#include <QLocale>
#include <QSysInfo>

namespace {

QString n(int value) {
    return QString::number(value);
}

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

QString statisticsHost() {
    return platform::Config::instance().string(QStringLiteral("uvo"), QStringLiteral("srp"),
                                               QStringLiteral("https://srp.uvo.invalid/"));
}

} // namespace

void VavSession::getLocation(const QStringList& ids) {
    QString q;
    wimurl::appendValue(q, sessionId_, QStringLiteral("yavsid"));
    wimurl::appendValue(q, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(q, devID_, QStringLiteral("k"));
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    for (const QString& id : ids) {
        wimurl::appendValue(q, id, QStringLiteral("t"));
    }
    issue(apiBase() + QStringLiteral("location/get?") + q, [this](VavRequest* request, const Error& error) {
        const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventGetLocation")).reply;
        const QVariant users =
            reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.users")) : QVariant();
        if (users.isValid()) {
            post(QStringLiteral("VavSessionNotificationGetLocation"), {{QStringLiteral("users"), users}});
        }
    });
}

void VavSession::resolveLocation(std::optional<std::pair<double, double>> latLon) {
    QString q;
    wimurl::appendValue(q, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(q, devID_, QStringLiteral("k"));
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    if (latLon) {
        wimurl::appendValue(q, QString::asprintf("%f", latLon->first), QStringLiteral("lat"));
        wimurl::appendValue(q, QString::asprintf("%f", latLon->second), QStringLiteral("lon"));
    }
    issue(
        apiBase() + QStringLiteral("location/resolve?") + q, [this](VavRequest* request, const Error& error) {
            const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventResolveLocation")).reply;
            const QVariantList locations =
                reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.locations")).toList()
                      : QVariantList();
            if (!locations.isEmpty()) {
                setLocation(locations.first().toMap());
                post(QStringLiteral("VavSessionNotificationResolveLocation"), locations.first().toMap());
            }
        });
}

void VavSession::setLocation(const QVariantMap& location) {
    QString q;
    wimurl::appendValue(q, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(q, sessionId_, QStringLiteral("yavsid"));
    for (auto it = location.cbegin(); it != location.cend(); ++it) {
        if (it.value().isValid() && !it.value().isNull()) {
            wimurl::appendValue(q, it.value().toString(), wimurl::urlencode(it.key()));
        }
    }
    issue(apiBase() + QStringLiteral("location/set?") + q, [this](VavRequest* request, const Error& error) {
        const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventSetLocation")).reply;
        const QVariant set =
            reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.location")) : QVariant();
        if (set.isValid()) {
            post(QStringLiteral("VavSessionNotificationNewLocationSet"), set.toMap());
        }
    });
}

namespace {
// The pairs that begin every signed privacy request: a, f, k and, with a session, yavsid.
QString privacyHead(const QString& token, const QString& key, const QString& session, bool withSession) {
    QString q;
    wimurl::appendValue(q, token, QStringLiteral("a"));
    wimurl::appendValue(q, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(q, key, QStringLiteral("k"));
    if (withSession) {
        wimurl::appendValue(q, session, QStringLiteral("yavsid"));
    }
    return q;
}
} // namespace

void VavSession::getPermitDeny() {
    QString q = privacyHead(authToken_, devID_, sessionId_, false);
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(q, n(clientTime()), QStringLiteral("ts"));
    issue(signedUrl(QStringLiteral("location/getPd"), q), [this](VavRequest* request, const Error& error) {
        const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventGetPermitDeny")).reply;
        // The service's location privacy record (with its "pdMode"); empty without one.
        post(QStringLiteral("VavSessionNotificationGetPermitDeny"),
             reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.locationPd")).toMap()
                   : QVariantMap());
    });
}

void VavSession::setPermitDeny(const QString& mode) {
    QString q = privacyHead(authToken_, devID_, sessionId_, false);
    if (!mode.isNull()) {
        wimurl::appendValue(q, mode, QStringLiteral("pdMode"));
    }
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(q, n(clientTime()), QStringLiteral("ts"));
    issue(signedUrl(QStringLiteral("location/setPd"), q), [this](VavRequest* request, const Error& error) {
        const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventSetPermitDeny")).reply;
        const QVariant data =
            reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data")) : QVariant();
        if (data.isValid()) {
            post(QStringLiteral("VavSessionNotificationSetPermitDeny"), data.toMap());
        }
    });
}

#define VAV_PERMIT_DENY(method, ...)                                                                         \
    void VavSession::method(const QString& id) {                                                             \
        QString q = privacyHead(authToken_, devID_, sessionId_, true);                                       \
        for (const QString& name : {__VA_ARGS__}) {                                                          \
            wimurl::appendValue(q, id, name);                                                                \
        }                                                                                                    \
        wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));                                     \
        wimurl::appendValue(q, n(clientTime()), QStringLiteral("ts"));                                       \
        issue(signedUrl(QStringLiteral("preference/setPermitDeny"), q),                                      \
              [this](VavRequest* request, const Error& error) {                                              \
                  if (takeAnswer(request, error, QStringLiteral(#method)).reply) {                           \
                      getBlockedUsers();                                                                     \
                  }                                                                                          \
              });                                                                                            \
    }

VAV_PERMIT_DENY(blockUser, QStringLiteral("pdBlock"), QStringLiteral("pdIgnore"),
                QStringLiteral("pdAllowRemove"))
VAV_PERMIT_DENY(unBlockUser, QStringLiteral("pdBlockRemove"), QStringLiteral("pdIgnoreRemove"))
VAV_PERMIT_DENY(ignoreUser, QStringLiteral("pdBlock"), QStringLiteral("pdAllowRemove"))
VAV_PERMIT_DENY(unIgnoreUser, QStringLiteral("pdBlockRemove"))
VAV_PERMIT_DENY(allowUser, QStringLiteral("pdAllow"), QStringLiteral("pdBlockRemove"))
VAV_PERMIT_DENY(unAllowUser, QStringLiteral("pdAllowRemove"))
#undef VAV_PERMIT_DENY

void VavSession::getBlockedUsers() {
    QString q = privacyHead(authToken_, devID_, sessionId_, true);
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(q, n(clientTime()), QStringLiteral("ts"));
    issue(signedUrl(QStringLiteral("preference/getPermitDeny"), q), &VavSession::onVavEventGetBlockedUsers);
}

void VavSession::onVavEventGetBlockedUsers(VavRequest* request, const Error& error) {
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventGetBlockedUsers"), true).reply;
    if (!reply || reply->contains(QStringLiteral("NSError"))) {
        return;
    }
    const auto list = [&reply](const char* key) {
        const QVariant v =
            wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.") + QLatin1String(key));
        return v.isValid() ? v.toList() : QVariantList();
    };
    buddiesInfo_ = {{QStringLiteral("blocked"), list("ignores")},
                    {QStringLiteral("alwaysInvisibleUsers"), list("blocks")},
                    {QStringLiteral("allowedUsers"), list("allows")}};
    post(QStringLiteral("VavSessionNotificationGetBlockedUsers"), buddiesInfo_);
}

// An IM forwarding request: its pairs, then the notification that carries the reply (also a missing one).
#define VAV_IMF(path, notification, data)                                                                    \
    issue(apiBase() + QStringLiteral(path "?") + q, [this](VavRequest* request, const Error& error) {        \
        const auto reply = takeAnswer(request, error, QStringLiteral(notification), true).reply;             \
        post(QStringLiteral("VavSessionNotification" notification),                                          \
             data ? (reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data")).toMap()        \
                           : QVariantMap())                                                                  \
                  : reply.value_or(QVariantMap()));                                                          \
    })

namespace {
using Pairs = QList<QPair<QString, QString>>;
// yavsid, then `before`, f and k, then `after`, then r: the order of every forwarding request.
QString forwardingQuery(const QString& session, const QString& key, int r, const Pairs& before,
                        const Pairs& after) {
    QString q;
    wimurl::appendValue(q, session, QStringLiteral("yavsid"));
    for (const auto& [name, value] : before) {
        wimurl::appendValue(q, value, name);
    }
    wimurl::appendValue(q, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(q, key, QStringLiteral("k"));
    for (const auto& [name, value] : after) {
        wimurl::appendValue(q, value, name);
    }
    wimurl::appendValue(q, QString::number(r), QStringLiteral("r"));
    return q;
}
} // namespace

void VavSession::getIMF() {
    const QString q = forwardingQuery(sessionId_, devID_, nextRequestId(), {}, {});
    VAV_IMF("buddylist/getIMF", "GetIMF", true);
}

void VavSession::confirmDevice(const QString& phone, const QString& code) {
    const QString q =
        forwardingQuery(sessionId_, devID_, nextRequestId(), {{QStringLiteral("confCode"), code}},
                        {{QStringLiteral("phone"), phone}});
    VAV_IMF("buddylist/confirmDevice", "ConfirmDevice", false);
}

void VavSession::setIMFForDeviceNumber(const QString& phone, bool enabled) {
    const QString q =
        forwardingQuery(sessionId_, devID_, nextRequestId(),
                        {{QStringLiteral("enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0")}},
                        {{QStringLiteral("phone"), phone}});
    VAV_IMF("buddylist/setIMF", "SetIMF", false);
}

void VavSession::startNotify() {
    const QString q = forwardingQuery(sessionId_, devID_, nextRequestId(), {}, {});
    VAV_IMF("yav/startNotify", "StartNotify", false);
}

void VavSession::sendDeviceConfirmation(const QString& phone) {
    const QString q =
        forwardingQuery(sessionId_, devID_, nextRequestId(), {}, {{QStringLiteral("phone"), phone}});
    VAV_IMF("buddylist/sendDeviceConfirmation", "SendDeviceConfirmation", false);
}

void VavSession::deleteDevice(const QString& phone) {
    const QString q =
        forwardingQuery(sessionId_, devID_, nextRequestId(), {}, {{QStringLiteral("phone"), phone}});
    VAV_IMF("buddylist/deleteDevice", "DeleteDevice", false);
}

void VavSession::setSessionParamsInternal(const QString& text) {
    QString q;
    wimurl::appendValue(q, sessionId_, QStringLiteral("yavsid"));
    wimurl::appendValue(q, QStringLiteral("json"), QStringLiteral("f"));
    q += text;
    wimurl::appendValue(q, devID_, QStringLiteral("k"));
    wimurl::appendValue(q, QStringLiteral("disabled"), QStringLiteral("notifyARMode"));
    wimurl::appendValue(q,
                        defaults().boolean(QStringLiteral("push"))
                            ? QStringLiteral("applePushNotification")
                            : IMFManager::sharedManager().currentUserNotifyMode(),
                        QStringLiteral("notifyMode"));
    wimurl::appendValue(q, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(q, n(sessionTimeout()), QStringLiteral("sessionTimeout"));
    VAV_IMF("yav/setSessionParam", "SetSessionParam", false);
}
#undef VAV_IMF

void VavSession::setSessionParamsWithAPNSDeviceToken(const QByteArray& token) {
    if (!token.isEmpty()) {
        setSessionParamsInternal(partialQueryStringForAPNSDeviceToken(token));
    }
}

QString VavSession::partialQueryStringForAPNSDeviceToken(const QByteArray& token) const {
    platform::UserDefaults& d = defaults();
    if (d.contains(QStringLiteral("opt_in_push")) &&
        (!d.contains(QStringLiteral("push")) || !d.contains(QStringLiteral("pushformat")))) {
        d.setValue(QStringLiteral("push"), true);
        d.setValue(QStringLiteral("pushformat"), QStringLiteral("IM2"));
        IMFManager::sharedManager().setCurrentUserIsIMFEnabled(false);
        d.setValue(QStringLiteral("signoffonexit"), 2592000);
    }
    if (!d.boolean(QStringLiteral("push")) && !d.boolean(QStringLiteral("addRequest"))) {
        return {};
    }
    const QString hex = QString::fromLatin1(token.toHex());
    QString result;
    if (!hex.isEmpty()) {
        if (!d.contains(QStringLiteral("pushformat"))) {
            d.setValue(QStringLiteral("pushformat"), QStringLiteral("IM2"));
        }
        const QString format = d.string(QStringLiteral("pushformat"));
        QString args;
        if (format == QLatin1String("IM0") || format == QLatin1String("IM1")) {
            args = QStringLiteral("destName,srcName");
        } else if (format == QLatin1String("IM2") || format == QLatin1String("IM3")) {
            args = QStringLiteral("srcId,srcName,message");
        }
        wimurl::appendValue(result, QStringLiteral("1"), QStringLiteral("iPhoneBadge"));
        wimurl::appendValue(result, QStringLiteral("ru.korvel.tivra"), QStringLiteral("iPhoneBundleId"));
        wimurl::appendValue(result, hex, QStringLiteral("iPhoneDevToken"));
        wimurl::appendValue(result, args, QStringLiteral("iPhoneLocArgs"));
        wimurl::appendValue(result, format, QStringLiteral("iPhoneLocKey"));
        wimurl::appendValue(
            result,
            d.boolean(QStringLiteral("pushSound")) ? QStringLiteral("eventSound_ReceiveIm.wav") : QString(),
            QStringLiteral("iPhoneSound"));
    }
    if (!result.isEmpty() && !result.startsWith(QLatin1Char('&'))) {
        result.prepend(QLatin1Char('&'));
    }
    return result;
}

void VavSession::reportActions(const QVariantList& actions, bool synchronous) {
    QVariantList texts;
    for (const QVariant& action : actions) {
        const QVariantMap map = action.toMap();
        QStringList pairs;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            pairs.append(it.key() + QLatin1Char('=') + it.value().toString());
        }
        texts.append(pairs.join(QLatin1Char(',')));
    }
    const QVariantMap parameters{{QStringLiteral("yavsid"), sessionId_},
                                 {QStringLiteral("f"), QStringLiteral("json")},
                                 {QStringLiteral("k"), devID_},
                                 {QStringLiteral("r"), n(nextRequestId())},
                                 {QStringLiteral("action"), texts}};
    VavRequest* request =
        issue(apiBase() + QStringLiteral("yav/reportAction?") + wimurl::urlParameters(parameters),
              [this](VavRequest* r, const Error& error) {
                  dropRequest(r);
                  if (const auto reply =
                          onVavEventResponse(r, error, QStringLiteral("onVavEventReportAction"), false)) {
                      post(QStringLiteral("VavSessionNotificationReportAction"), *reply);
                  }
              });
    request->setSynchronous(synchronous);
}

void VavSession::reportConnectionFail(int category, int status, int detail, const QString& host) {
    lastErrorStage_ = isFetchEventSucceededOnce_ ? -5 : -3;
    if (appHooks().report) {
        appHooks().report(kVavReportConnectionFail, {{QStringLiteral("clockSkew"), clockSkew_},
                                                     {QStringLiteral("uid"), userName_},
                                                     {QStringLiteral("stage"), lastErrorStage_},
                                                     {QStringLiteral("category"), category},
                                                     {QStringLiteral("statusCode"), status},
                                                     {QStringLiteral("statusDetailCode"), detail},
                                                     {QStringLiteral("hostAddress"), host}});
    }
}

void VavSession::totalMessagesSentSRP() {
    if (defaults().contains(QStringLiteral("totalMessagesSent"))) {
        defaults().setValue(QStringLiteral("totalMessagesSent"),
                            defaults().integer(QStringLiteral("totalMessagesSent")) + 1);
        defaults().synchronize();
    }
}

void VavSession::messagesSentFacebookSRP() {
    if (defaults().contains(QStringLiteral("messagesSentFacebook"))) {
        defaults().setValue(QStringLiteral("messagesSentFacebook"),
                            defaults().integer(QStringLiteral("messagesSentFacebook")) + 1);
        defaults().synchronize();
    }
}

void VavSession::updateSRPWithKey(const QString& key) {
    defaults().setValue(key, defaults().integer(key) + 1);
    defaults().synchronize();
}

void VavSession::statusIconClicksWithState(int state) {
    switch (state) {
    case 1:
        updateSRPWithKey(QStringLiteral("numberOfClicksInAvailableStatus"));
        break;
    case 2:
        updateSRPWithKey(QStringLiteral("numberOfClicksInInvisibleStatus"));
        break;
    case 7:
        updateSRPWithKey(QStringLiteral("numberOfClicksInBusyStatus"));
        break;
    default:
        break;
    }
}

QString VavSession::usageReportUrl() const {
    const auto count = [](const char* key) { return defaults().integer(QString::fromLatin1(key)); };
    QString tabs;
    const std::pair<const char*, const char*> tabKeys[] = {{"CL", "numberOfClicksInCLTab"},
                                                           {"Moodline", "numberOfClicksInMoodlineTab"},
                                                           {"MeTab", "numberOfClicksInMeTab"},
                                                           {"SMS", "numberOfClicksInSMSTab"}};
    for (const auto& [name, key] : tabKeys) {
        if (const int c = count(key); c != 0) {
            tabs += QLatin1String(name) + QLatin1Char(',') + n(c) + QLatin1Char(';');
        }
    }
    tabs.chop(tabs.endsWith(QLatin1Char(';')) ? 1 : 0);
    // Built by concatenation: escaped values carry "%" and must not meet a formatter.
    QString url = statisticsHost() +
                  QStringLiteral("cb/uvosrp/30/srp.cb?&TP=CUsage&VN=25401&BD=3100&DS=1999&LSP=0&GD=") +
                  wimurl::urlencode(QString::fromLatin1(QSysInfo::machineUniqueId())) +
                  QStringLiteral("&TM=") + n(clientTime()) + QStringLiteral("&IE=0&EP=0&NP=1&UN=") +
                  wimurl::urlencode(selfInfo().value(QStringLiteral("yavId")).toString()) +
                  QStringLiteral("&LG=") + QLocale().name().left(2).toLower() + QStringLiteral("&FV=0&OS=I") +
                  wimurl::urlencode(QSysInfo::productVersion()) +
                  QStringLiteral(".0.0&SI=Default%20Skin&MR=") + n(count("totalMessagesReceived")) +
                  QStringLiteral("&MS=") + n(count("totalMessagesSent")) + QStringLiteral("&SNMR=10,") +
                  n(count("messagesReceivedFacebook")) + QStringLiteral("&SNMS=10,") +
                  n(count("messagesSentFacebook")) + QStringLiteral("&SIC=1,") +
                  n(count("numberOfClicksInAvailableStatus")) + QStringLiteral(";2,") +
                  n(count("numberOfClicksInBusyStatus")) + QStringLiteral(";3,") +
                  n(count("numberOfClicksInInvisibleStatus")) + QStringLiteral("&CM=") +
                  n(count("numberOfClicksInChaningStatusMessage"));
    if (!tabs.isEmpty()) {
        url += QStringLiteral("&CLT=") + tabs;
    }
    return url;
}

void VavSession::sendUsageReport() {
    issue(usageReportUrl(), &VavSession::onDropOnly);
}

QString VavSession::stageFourReportUrl() const {
    return statisticsHost() +
           QStringLiteral("cb/uvosrp/30/srp.cb?&TP=CStag&VN=25401&BD=3100&DS=1999&LSP=0&GD=") +
           wimurl::urlencode(QString::fromLatin1(QSysInfo::machineUniqueId())) + QStringLiteral("&TM=") +
           n(clientTime()) + QStringLiteral("&IE=0&EP=0&NP=1&OS=I") +
           wimurl::urlencode(QSysInfo::productVersion()) + QStringLiteral(".0.0&STAGE=4&UN=") +
           wimurl::urlencode(selfInfo().value(QStringLiteral("yavId")).toString());
}

void VavSession::SRPStageFourCall() {
    issue(stageFourReportUrl(), &VavSession::onDropOnly);
}
