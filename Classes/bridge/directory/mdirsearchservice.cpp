/*
 * Runs a member directory search and delivers the people found to one delegate. A search leaves
 * either through the second account or through the shared session, and its answer comes back later
 * as a notification. The answer handlers turn it into a list of ids and contacts, which
 * requestPresence() keeps while it asks for presence; deliver() then hands the list over, with or
 * without presence. The session is looked up again at each stage, since it can be replaced or
 * cleared between a request and its reply.
 */
#include "Classes/bridge/directory/mdirsearchservice.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "platform/foundation/notificationcenter.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Made on first use and shared by all services. Callers of session() get their own shared pointer,
// so a session in use outlives a setSession() that replaces it.
std::shared_ptr<MemberDirectorySession>& sessionSlot() {
    static std::shared_ptr<MemberDirectorySession> session;
    return session;
}

// Follows the keys down through nested maps. A missing key, or a step that is not a map, gives an
// invalid QVariant, so callers can test a whole path at once: for {"response": {"statusCode":
// 200}} the keys "response", "statusCode" give 200.
QVariant path(const QVariantMap& map, const QStringList& keys) {
    QVariant v = map;
    for (const QString& k : keys) {
        if (v.typeId() != QMetaType::QVariantMap)
            return {};
        v = v.toMap().value(k);
    }
    return v;
}

// Presence goes over TLS, or plain HTTP to this machine only.
bool allowedPresenceUrl(const QUrl& url) {
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}
} // namespace

void MDirSearchService::setSession(std::shared_ptr<MemberDirectorySession> session) {
    sessionSlot() = std::move(session);
}

std::shared_ptr<MemberDirectorySession> MDirSearchService::session() {
    return sessionSlot();
}

bool MDirSearchService::isValidUVOScreenName(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Comparing the number's own text with the input refuses forms that toLongLong() accepts, such
    // as "+12345", " 12345" or "012345". "9999" fails on the range.
    return ok && QString::number(n) == text && n >= 10000 && n <= 2147483646;
}

MDirSearchService::MDirSearchService() {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kSearchMemberDirNotification, this,
                   [this](const platform::Notification& n) { onSearchResults(n.userInfo); });
    center.observe(kGetMemberDirForBuddyNotification, this,
                   [this](const platform::Notification& n) { onMemberDirForBuddy(n.userInfo); });
    center.observe(kNotifySearchResultsArrived, this,
                   [this](const platform::Notification& n) { onAccountResults(n.userInfo); });
}

MDirSearchService::~MDirSearchService() {
    platform::NotificationCenter::instance().removeObserver(this);
    // Cleared before abort(), which makes the reply finish at once and runs its handler while this
    // object is being destroyed.
    delegate_ = nullptr;
    if (presence_)
        presence_->abort();
}

bool MDirSearchService::searchBuddiesInMemberDir(const QString& text, int count, int skip,
                                                 MDirSearchServiceDelegate* delegate) {
    if (!uikit::WebPages::isNetworkAliveWithErrorPopup())
        return false;
    if (text.isEmpty() || !delegate)
        return false;
    const std::shared_ptr<MemberDirectorySession> s = session();
    if (!s)
        return false;
    // Set before the request goes out, so a reply posted from within the call already finds its
    // delegate.
    delegate_ = delegate;
    // Forgets an earlier account search, whose late answer would otherwise reach the new delegate.
    accountSearch_.reset();
    // One account leaves the search to the session; with two or more, the account at index 1 takes
    // it, and it must be a UVO account.
    if (ProfilesManager::exists() && ProfilesManager::shared()->profilesList().size() > 1) {
        const AccountPtr second = ProfilesManager::shared()->profilesList().at(1);
        if (second->service() != QLatin1String("uvo"))
            return false;
        // Its answer comes as the account's search results, matched by the operation.
        const unsigned opid = second->searchMembersByParams({{QStringLiteral("keyword"), text}});
        if (opid == 0 || opid == 0xFFFFFFFFu)
            return false;
        accountSearch_ = AccountSearch{second, opid, count, skip};
        return true;
    }
    // "12345" is looked up as one member, without count and skip; "3000000000" is above the number
    // range and is searched as text.
    return isValidUVOScreenName(text) ? s->getMemberDirForBuddy(text) : s->searchMemberDir(text, count, skip);
}

// Finds or makes the contact for the profile's yavId in the given list and updates it from the
// profile. Null for an empty profile, no list or no id; the output id is then left untouched.
std::shared_ptr<Buddy> MDirSearchService::buddyFromProfile(const QVariantMap& profile, BuddyList* list,
                                                           QString* id) const {
    const QString yavId = profile.value(QStringLiteral("yavId")).toString();
    if (profile.isEmpty() || !list || yavId.isEmpty())
        return nullptr;
    std::shared_ptr<Buddy> buddy = list->getBuddy(yavId, true);
    if (buddy)
        buddy->updateProfile(profile);
    *id = yavId;
    return buddy;
}

void MDirSearchService::onSearchResults(const QVariantMap& reply) {
    if (!delegate_)
        return;
    const QVariant status = path(reply, {QStringLiteral("response"), QStringLiteral("statusCode")});
    // A reply without a status code is not refused here, but it must still hold the list checked
    // below.
    if (status.isValid() && status.toInt() != 200) {
        delegate_->onError();
        return;
    }
    const std::shared_ptr<MemberDirectorySession> s = session();
    BuddyList* list = s ? s->buddyList() : nullptr;
    const QVariant infos = path(reply, {QStringLiteral("response"), QStringLiteral("data"),
                                        QStringLiteral("results"), QStringLiteral("infoArray")});
    // An empty infoArray passes: finding nobody is a normal answer with no contacts, not an error.
    if (!list || reply.isEmpty() || infos.typeId() != QMetaType::QVariantList) {
        delegate_->onError();
        return;
    }
    // The server's order is the order shown: paging relies on it.
    FoundBuddies found;
    for (const QVariant& entry : infos.toList()) {
        QString id;
        if (auto b = buddyFromProfile(entry.toMap().value(QStringLiteral("profile")).toMap(), list, &id))
            found.append({id, b});
    }
    requestPresence(found);
}

void MDirSearchService::onMemberDirForBuddy(const QVariantMap& reply) {
    if (!delegate_)
        return;
    const std::shared_ptr<MemberDirectorySession> s = session();
    const QVariantList infos =
        path(reply, {QStringLiteral("response"), QStringLiteral("data"), QStringLiteral("infoArray")})
            .toList();
    QString id;
    auto buddy = infos.isEmpty() || !s
                     ? nullptr
                     : buddyFromProfile(infos.first().toMap().value(QStringLiteral("profile")).toMap(),
                                        s->buddyList(), &id);
    // Unlike a search, a look-up that finds nobody ends in onError(), as does a missing session or
    // a profile without an id.
    if (!buddy) {
        delegate_->onError();
        return;
    }
    requestPresence({{id, buddy}});
}

void MDirSearchService::onAccountResults(const QVariantMap& info) {
    if (!accountSearch_ || info.value(QStringLiteral("opid")).toUInt() != accountSearch_->opid ||
        info.value(QStringLiteral("profile")).value<AccountPtr>() != accountSearch_->account.lock())
        return;
    // The search is used up even when the delegate has been reset, so a repeated answer with the
    // same number is ignored.
    const AccountSearch search = *std::exchange(accountSearch_, std::nullopt);
    if (!delegate_)
        return;
    // The account answers with every match at once; the page asked for is cut from it, so that the
    // next page does not repeat this one.
    FoundBuddies found;
    const QVariantList results = info.value(QStringLiteral("results")).toList();
    // With skip 10 and count 10, 25 results give entries 10 to 19, and the next page, with skip
    // 20, gives the last five.
    for (const QVariant& r : results.mid(search.skip, search.count))
        if (const auto b = r.value<std::shared_ptr<Buddy>>())
            found.append({b->uid(), b});
    requestPresence(found);
}

// Presence is an extra: with no session, nobody found, or no acceptable address, the contacts are
// delivered straight away. AccountMemberDirectory gives an empty address, so its results take that
// way.
void MDirSearchService::requestPresence(const FoundBuddies& found) {
    kept_ = found;
    const std::shared_ptr<MemberDirectorySession> s = session();
    QStringList ids;
    for (const auto& [id, b] : found)
        ids << id;
    const QUrl url = s && !found.isEmpty() ? s->presenceUrlForYavIds(ids) : QUrl();
    if (url.isEmpty() || !allowedPresenceUrl(url)) {
        deliver();
        return;
    }
    // kept_ already holds the new results, so the earlier request must not finish normally: it
    // would deliver them before their own presence had come.
    if (presence_)
        presence_->abort();
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    presence_ = network_->get(QNetworkRequest(url));
    // The handler needs its own pointer, because presence_ may name a newer reply by the time this
    // one finishes.
    QNetworkReply* reply = presence_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // A reply must not be deleted directly inside its own finished signal. Once it is deleted,
        // the QPointer in presence_ becomes null by itself.
        reply->deleteLater();
        // Other failures go on: a body that is not JSON becomes an empty map, and the contacts are
        // delivered without new presence.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return;
        onPresenceReply(QJsonDocument::fromJson(reply->readAll()).toVariant().toMap());
    });
}

void MDirSearchService::onPresenceReply(const QVariantMap& reply) {
    const QVariantList users =
        path(reply, {QStringLiteral("response"), QStringLiteral("data"), QStringLiteral("users")}).toList();
    for (const QVariant& u : users) {
        const QVariantMap user = u.toMap();
        const QString yavId = user.value(QStringLiteral("yavId")).toString();
        // Users are matched by id, not by position, so the reply's order does not disturb the
        // order of the results, and users who were not found are passed over.
        for (const auto& [id, b] : std::as_const(kept_))
            if (id == yavId)
                b->updateInfo(user);
    }
    deliver();
}

void MDirSearchService::deliver() {
    // Emptied before the call, so a delegate that starts another search from onResponse() does not
    // have its new results wiped afterwards.
    const FoundBuddies found = std::exchange(kept_, {});
    if (delegate_)
        delegate_->onResponse(found);
}
