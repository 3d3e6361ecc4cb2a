// A search of the UVO member directory by name, UVO number or phone: sends the search through the web
// IM session, turns the answer's profiles into contacts of the session's list, asks for their presence
// and hands them, in the server's order, to its delegate. The session is reached through a small
// interface the app sets. With a second account the search goes to that account instead, and the
// people it finds are handed on as they arrive. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

class Buddy;
class BuddyList;
class OBJCIM_Profile;
class QNetworkAccessManager;
class QNetworkReply;

// Posted by the web IM session with its reply as userInfo.
inline const QString kSearchMemberDirNotification = QStringLiteral("com.jeq.yav.event.searchMemberDirEvent");
inline const QString kGetMemberDirForBuddyNotification =
    QStringLiteral("com.jeq.yav.event.getMemberDirForBuddyEvent");

// What the search needs of the web IM session.
class MemberDirectorySession {
public:
    virtual ~MemberDirectorySession() = default;
    virtual bool searchMemberDir(const QString& text, int count, int skip) = 0;
    virtual bool getMemberDirForBuddy(const QString& uvoNumber) = 0;
    // The address of the presence request for these ids; empty when none can be made.
    virtual QUrl presenceUrlForYavIds(const QStringList& ids) const = 0;
    // The session's contact list, whose contacts the results become.
    virtual BuddyList* buddyList() const = 0;
};

using FoundBuddies = QList<std::pair<QString, std::shared_ptr<Buddy>>>;

class MDirSearchServiceDelegate {
public:
    virtual ~MDirSearchServiceDelegate() = default;
    virtual void onResponse(const FoundBuddies& found) = 0;
    virtual void onError() = 0;
};

class MDirSearchService : public QObject {
    Q_OBJECT
public:
    static void setSession(std::shared_ptr<MemberDirectorySession> session);
    static std::shared_ptr<MemberDirectorySession> session();
    // A whole number from 10000 to 2147483646.
    static bool isValidUVOScreenName(const QString& text);

    MDirSearchService();
    ~MDirSearchService() override;

    // True when a request went out.
    bool searchBuddiesInMemberDir(const QString& text, int count, int skip,
                                  MDirSearchServiceDelegate* delegate);
    void setUIDelegate(MDirSearchServiceDelegate* delegate) { delegate_ = delegate; }
    void resetUIDelegate() { delegate_ = nullptr; }

    // The session's replies (public for tests).
    void onSearchResults(const QVariantMap& reply);
    void onMemberDirForBuddy(const QVariantMap& reply);
    // The presence reply: {"response": {"data": {"users": [...]}}}.
    void onPresenceReply(const QVariantMap& reply);

private:
    std::shared_ptr<Buddy> buddyFromProfile(const QVariantMap& profile, BuddyList* list, QString* id) const;
    void requestPresence(const FoundBuddies& found);
    void deliver();
    // The people an account's member search found ("profile", "opid", "results").
    void onAccountResults(const QVariantMap& info);

    struct AccountSearch {
        std::weak_ptr<OBJCIM_Profile> account;
        unsigned opid = 0;
        int count = 0;
        int skip = 0;
    };
    std::optional<AccountSearch> accountSearch_;

    MDirSearchServiceDelegate* delegate_ = nullptr;
    FoundBuddies kept_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> presence_;
};
