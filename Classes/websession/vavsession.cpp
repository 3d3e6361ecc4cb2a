#include "Classes/websession/vavsession.h"

#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/vavrequest.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/notificationcenter.h"

#include <QDir>

namespace {

struct SessionClass {
    std::shared_ptr<VavSession> defaultSession;
    bool userSignedOff = false;
    bool shouldAutoReconnect = false;
    std::function<VavSession::Agents()> agents;
};

SessionClass& sessionClass() {
    static SessionClass c;
    return c;
}

} // namespace

QVariantMap& ImSession::selfBuddyInfo() {
    selfBuddyMade_ = true;
    return selfBuddy_;
}

void ImSession::connect() {
    if (connectionState_ != 4) {
        setConnectionState(1);
    }
}

void ImSession::disconnect() {
    if (connectionState_ != 0) {
        setConnectionState(0);
    }
}

void VavSession::setAgentFactory(std::function<Agents()> factory) {
    sessionClass().agents = std::move(factory);
}

VavSession::VavSession() {
    if (sessionClass().agents) {
        agents_ = sessionClass().agents();
    }
}

VavSession::~VavSession() = default;

VavSession* VavSession::defaultSession() {
    return sessionClass().defaultSession.get();
}

void VavSession::setDefaultSession(std::shared_ptr<VavSession> session) {
    SessionClass& c = sessionClass();
    if (session == c.defaultSession) {
        return;
    }
    QVariantMap info;
    if (c.defaultSession) {
        info.insert(QStringLiteral("oldVavSession"), QVariant::fromValue<void*>(c.defaultSession.get()));
        if (session) {
            info.insert(QStringLiteral("newVavSession"), QVariant::fromValue<void*>(session.get()));
        }
    }
    auto& center = platform::NotificationCenter::instance();
    center.post(kVavSessionWillChangeNotification, nullptr, info);
    c.defaultSession = std::move(session);
    center.post(kVavSessionDidChangeNotification, nullptr, info);
}

bool VavSession::userSignedOff() {
    return sessionClass().userSignedOff;
}
void VavSession::setUserSignedOff(bool off) {
    sessionClass().userSignedOff = off;
}
bool VavSession::shouldAutoReconnect() {
    return sessionClass().shouldAutoReconnect;
}
void VavSession::setShouldAutoReconnect(bool on) {
    sessionClass().shouldAutoReconnect = on;
}

const QList<IMStatus>& VavSession::statusList() {
    static const QList<IMStatus> list{
        {QStringLiteral("Online"), QStringLiteral("uvoStatusIcon_online"), 0, 0, QStringLiteral("online")},
        {QStringLiteral("Away"), QStringLiteral("uvoStatusIcon_away"), 0, 0, QStringLiteral("away")},
        {QStringLiteral("Invisible"), QStringLiteral("uvoStatusIcon_invisible"), 0, 0,
         QStringLiteral("invisible")},
        {QStringLiteral("Offline"), QStringLiteral("uvoStatusIcon_offline"), 0, -1, QString()},
    };
    return list;
}

std::optional<IMStatus> VavSession::statusForOnlineState(int state) {
    switch (state) {
    case 1:
    case 6:
        return statusWithCode(0, QStringLiteral("online"));
    case 2:
        return statusWithCode(0, QStringLiteral("invisible"));
    case 4:
    case 5:
    case 7:
        return statusWithCode(0, QStringLiteral("away"));
    case 3:
    case 8:
        return statusWithCode(-1, QString());
    default:
        return std::nullopt;
    }
}

IMStatus VavSession::statusWithCode(int code, const QString& stringCode) {
    for (const IMStatus& status : statusList()) {
        if (!stringCode.isNull() ? status.strcode == stringCode : status.code == code) {
            return status;
        }
    }
    return statusList().first();
}

void VavSession::setConnectionState(int state, bool postNotification) {
    if (suppress_) {
        return;
    }
    const int previous = connectionState_;
    connectionState_ = state;
    auto& center = platform::NotificationCenter::instance();
    switch (state) {
    case 0:
        sessionAttempt_ = 0;
        if (postNotification) {
            center.post(kVavConnectionChangedNotification, this);
        }
        break;
    case 1:
        // Signing in is the sign-in manager's: the session only notes the state.
        sessionAttempt_ = 0;
        break;
    case 2:
    case 3:
        if (!fetchUrl_.isEmpty()) {
            fetchEvents();
            break;
        }
        connectionState_ = 2;
        if (postNotification) {
            center.post(kVavConnectionChangedNotification, this);
        }
        sessionAttempt_ = 0;
        startSession();
        break;
    case 4:
        if (previous != 4 && postNotification) {
            center.post(kVavConnectionChangedNotification, this);
        }
        break;
    default:
        break;
    }
}

void VavSession::disconnectSession() {
    fetchUrl_.clear();
    setConnectionState(0);
}

void VavSession::startSession() {
    ++sessionStarts_;
    auto* request = new VavRequest(this);
    request->requestURL(QUrl(VavEndpoints::current().apiBaseURL + QStringLiteral("aim/startSession")));
    request->deleteLater();
}

void VavSession::fetchEvents() {
    ++fetches_;
    auto* request = new VavRequest(this);
    request->requestURL(QUrl(fetchUrl_));
    request->deleteLater();
}

QString VavSession::userDisplayName() {
    const QVariantMap& self = selfBuddyInfo();
    const QString yav = self.value(QStringLiteral("yavId")).toString();
    if (!displayName_.isEmpty() && displayName_ != yav) {
        return displayName_;
    }
    const QString friendly = self.value(QStringLiteral("friendly")).toString();
    if (!friendly.isEmpty() && friendly != yav) {
        return friendly;
    }
    return yav;
}

QString VavSession::appDataDir() {
    const QString documents = platform::AppFolders::documents();
    const QString id = selfBuddyInfo().value(QStringLiteral("yavId")).toString();
    // The id names a folder: one path part, nothing that climbs.
    if (id.contains(QLatin1Char('/')) || id == QLatin1String("..") || id == QLatin1String(".")) {
        return {};
    }
    const QString dir = id.isEmpty() ? documents : QDir(documents).filePath(id);
    return platform::AtomicFile::ensureFolder(dir) ? dir : QString();
}

QString VavSession::getFullPathName(const QString& extension) const {
    if (userName_.isEmpty() || userName_.contains(QLatin1Char('/')) ||
        userName_.startsWith(QLatin1Char('.'))) {
        return {};
    }
    return QDir(platform::AppFolders::documents()).filePath(userName_ + QLatin1Char('.') + extension);
}

bool VavSession::saveDictionary(const QVariantMap& dictionary, const QString& extension) const {
    const QString path = getFullPathName(extension);
    return !path.isEmpty() && platform::AtomicFile::write(path, msginfo::encode({dictionary}));
}

std::optional<QVariantMap> VavSession::loadDictionary(const QString& extension) const {
    const auto read = platform::AtomicFile::read(getFullPathName(extension));
    if (!read.ok()) {
        return std::nullopt;
    }
    const auto decoded = msginfo::decode(read.data);
    if (!decoded || decoded->size() != 1) {
        return std::nullopt;
    }
    return decoded->first();
}
