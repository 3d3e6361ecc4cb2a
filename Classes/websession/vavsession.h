// The session object of the older web IM client. One default session lives for the whole process; it
// carries no account of its own (accounts live in the core), but holds the message agents that the app
// reaches through it, the per-user data folder and small per-user files, the sign-in data the sign-in
// manager gives it, and the connection states 0 (offline) to 4 (online) with their notification. Its
// requests are built but never sent (see VavRequest). Main thread.
#pragma once

#include "Classes/websession/plainmodels.h"

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

class MCMsgAgent;

inline const QString kVavSessionWillChangeNotification = QStringLiteral("com.jeq.yav.wimsessionwillchange");
inline const QString kVavSessionDidChangeNotification = QStringLiteral("com.jeq.yav.wimsessiondidchange");
inline const QString kVavConnectionChangedNotification =
    QStringLiteral("com.jeq.yav.client.connectionchanged");

// The base: user name, password, connection state and its predicates, the signed-in user's info.
class ImSession : public QObject {
    Q_OBJECT
public:
    QString userName() const { return userName_; }
    void setUserName(const QString& name) { userName_ = name; }
    QString password() const { return password_; }
    void setPassword(const QString& password) { password_ = password; }
    int connectionState() const { return connectionState_; }
    bool isOffline() const { return connectionState_ <= 2; }
    bool isOnline() const { return connectionState_ >= 3; }
    bool isConnected() const { return connectionState_ >= 4; }
    bool isReconnecting() const { return connectionState_ == 3; }
    QString statusMessage() const { return statusMessage_; }
    void setStatusMessage(const QString& message) { statusMessage_ = message; }
    // The signed-in user's info ("yavId", "displayId", ...); made on first use.
    QVariantMap& selfBuddyInfo();
    bool hasSelfBuddy() const { return selfBuddyMade_; }

    void connect();
    void disconnect();
    virtual void setConnectionState(int state) = 0;

protected:
    QString userName_;
    QString password_;
    int connectionState_ = 0;
    QString statusMessage_;
    QVariantMap selfBuddy_;
    bool selfBuddyMade_ = false;
};

class VavSession : public ImSession {
    Q_OBJECT
public:
    struct Agents {
        std::shared_ptr<MCMsgAgent> fileXferAgent;
        std::shared_ptr<MCMsgAgent> shareLocationAgent;
        std::shared_ptr<MCMsgAgent> textImAgent;
    };
    // What makes the session's agents (file sharing and the message engine install theirs).
    static void setAgentFactory(std::function<Agents()> factory);

    VavSession();
    ~VavSession() override;

    static VavSession* defaultSession();
    // Replaces the default session, announcing the change before and after; the same session is no change.
    static void setDefaultSession(std::shared_ptr<VavSession> session);
    static bool userSignedOff();
    static void setUserSignedOff(bool off);
    static bool shouldAutoReconnect();
    static void setShouldAutoReconnect(bool on);

    static const QList<IMStatus>& statusList();
    static std::optional<IMStatus> statusForOnlineState(int state);
    static IMStatus statusWithCode(int code, const QString& stringCode);

    void setConnectionState(int state) override { setConnectionState(state, true); }
    void setConnectionState(int state, bool postNotification);
    void disconnectSession();
    // Stops what waits while the app is in the background.
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}

    QString displayName() const { return displayName_.isEmpty() ? userName_ : displayName_; }
    void setDisplayName(const QString& name) { displayName_ = name; }
    QString userDisplayName();
    QString yavId() const { return userName_; }
    QString devID() const { return devID_; }
    void setDevID(const QString& key) { devID_ = key; }
    void setSuppressStateChanges(bool on) { suppress_ = on; }
    QString fetchUrl() const { return fetchUrl_; }
    void setFetchUrlForTesting(const QString& url) { fetchUrl_ = url; }
    int sessionStartCount() const { return sessionStarts_; }
    int fetchCount() const { return fetches_; }

    const Agents& agents() const { return agents_; }
    MCMsgAgent* fileXferAgent() const { return agents_.fileXferAgent.get(); }

    // The per-user data folder: Documents followed by the user's id (made on every call; empty when it
    // cannot be). Without an id, Documents itself.
    QString appDataDir();
    QString getFullPathName(const QString& extension) const;
    bool saveDictionary(const QVariantMap& dictionary, const QString& extension) const;
    std::optional<QVariantMap> loadDictionary(const QString& extension) const;

private:
    void startSession();
    void fetchEvents();

    QString displayName_;
    QString devID_;
    QString fetchUrl_;
    bool suppress_ = false;
    int sessionAttempt_ = 0;
    int sessionStarts_ = 0;
    int fetches_ = 0;
    Agents agents_;
};
