// The activity-stream requests of the session: streams, activities, comments and likes, places,
// following, services and the signed-in web links.
#include "Classes/websession/recovery.h"
#include "Classes/websession/serverlocations.h"
#include "Classes/websession/sessiontimers.h"
#include "Classes/websession/urlcache.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/notificationcenter.h"

#include <QLocale>

namespace {

QString tf(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// A missing value: invalid, or a null text (as a parameter left out).
bool isNil(const QVariant& value) {
    return !value.isValid() || value.isNull() ||
           (value.typeId() == QMetaType::QString && value.toString().isNull());
}

QString language() {
    return QLocale().name().left(2).toLower();
}

// What a page of a searched or a place's stream names: its filter, the page asked for and how much of
// each activity comes with it. A parameter left null is not sent.
QVariantMap streamPageParameters(const QString& tags, const QString& radius, const QString& filterType,
                                 int pageIndex, int pageSize, const QString& beforeActivityId,
                                 bool includeComments, int maxComments, int maxMediaItems,
                                 const QString& lang) {
    return {{QStringLiteral("tags"), tags},
            {QStringLiteral("radius"), radius},
            {QStringLiteral("filterType"), filterType},
            {QStringLiteral("pageIndex"), pageIndex},
            {QStringLiteral("pageSize"), pageSize},
            {QStringLiteral("beforeActivityId"), beforeActivityId},
            {QStringLiteral("includeComments"), tf(includeComments)},
            {QStringLiteral("maxComments"), maxComments},
            {QStringLiteral("maxMediaItems"), maxMediaItems},
            {QStringLiteral("language"), lang}};
}

} // namespace

int VavSession::moodlineRequest(const QString& url, const QVariantMap& own, const QString& name, bool force,
                                bool keep, bool sendR) {
    QVariantMap parameters{{QStringLiteral("f"), QStringLiteral("json")}};
    if (!sessionId_.isEmpty()) {
        parameters.insert(QStringLiteral("yavsid"), sessionId_);
    }
    if (!devID_.isEmpty()) {
        parameters.insert(QStringLiteral("k"), devID_);
    }
    const int r = sendR ? nextRequestId() : 0;
    if (sendR) {
        parameters.insert(QStringLiteral("r"), QString::number(r));
    }
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!isNil(it.value())) {
            parameters.insert(it.key(), it.value());
        }
    }
    const QString full = url.arg(wimurl::urlParameters(parameters));
    issue(
        full,
        [this, name, force](VavRequest* request, const Error& error) {
            // A request that was not kept is on no list: taking it only deletes it later.
            post(QStringLiteral("VavSessionNotification") + name,
                 takeAnswer(request, error, QStringLiteral("onVavEvent") + name, force).map());
        },
        {}, {}, keep);
    return r;
}

int VavSession::cacheableMoodlineRequest(const QString& url, const QVariantMap& own, const QString& name,
                                         bool trends) {
    QVariantMap parameters{{QStringLiteral("f"), QStringLiteral("json")}};
    if (!sessionId_.isEmpty()) {
        parameters.insert(QStringLiteral("yavsid"), sessionId_);
    }
    if (!devID_.isEmpty()) {
        parameters.insert(QStringLiteral("k"), devID_);
    }
    const int r = nextRequestId();
    parameters.insert(QStringLiteral("r"), QString::number(r));
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!isNil(it.value())) {
            parameters.insert(it.key(), it.value());
        }
    }
    auto* request = new JEQCacheableURLRequest(this);
    // Cached answers match whatever key and request id were sent.
    request->setNormalizeParameters({QStringLiteral("k"), QStringLiteral("r")});
    QPointer<VavSession> self(this);
    request->setCompletion([self, name, trends](JEQURLRequest* r, const JEQURLRequest::Error&) {
        if (self) {
            self->onMoodlineCacheable(static_cast<JEQCacheableURLRequest*>(r), name, trends);
        }
    });
    activeCacheable_.append(request);
    request->requestURL(QUrl(url.arg(wimurl::urlParameters(parameters))));
    return r;
}

void VavSession::onMoodlineCacheable(JEQCacheableURLRequest* request, const QString& name, bool trends) {
    const bool final = request->finalCallback();
    if (final) {
        activeCacheable_.removeAll(request);
    }
    QVariantMap result;
    if (const auto& error = request->error(); error && !request->cacheData()) {
        result = {{QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 503},
                                                           {QStringLiteral("statusText"), error->description},
                                                           {QStringLiteral("data"), QByteArray()}}},
                  {QStringLiteral("NSError"), QVariantMap{{QStringLiteral("code"), error->code},
                                                          {QStringLiteral("domain"), error->domain}}}};
    } else {
        result = request->jsonObject().toMap();
    }
    result = fixupJSONDictionary(result, *request);
    if (trends) {
        const bool fresh =
            !request->cacheData() || request->cacheDate().secsTo(platform::Clock::instance().now()) < 60;
        if (fresh) {
            result.insert(QStringLiteral("finalCallback"), true);
            if (request->cacheData()) {
                // A young stored answer is good enough: the server is not asked.
                request->cancelRequest();
                activeCacheable_.removeAll(request);
            }
        }
    }
    post(QStringLiteral("VavSessionNotification") + name, result);
    if (final || request->isCanceled()) {
        request->deleteLater();
    }
}

int VavSession::getIdentity(int lastModified, int count, int mostFrequent, bool realBuddies) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/getIdentity?%1"),
                           {{QStringLiteral("lastModified"), lastModified},
                            {QStringLiteral("count"), count},
                            {QStringLiteral("mostFrequent"), mostFrequent},
                            {QStringLiteral("realBuddies"), tf(realBuddies)}},
                           QStringLiteral("GetIdentity"), true);
}

int VavSession::getSingleMoodline(const QString& t, int maxItemsPerPage, const QString& beforeActivityId,
                                  int page, bool includeComments, int maxComments, const QString& lang) {
    return moodlineRequest(moodlineApiBase() + QStringLiteral("getSingle?%1"),
                           {{QStringLiteral("t"), t},
                            {QStringLiteral("pageSize"), maxItemsPerPage},
                            {QStringLiteral("beforeActivityId"), beforeActivityId},
                            {QStringLiteral("page"), page},
                            {QStringLiteral("includeComments"), tf(includeComments)},
                            {QStringLiteral("maxComments"), maxComments},
                            {QStringLiteral("language"), lang}},
                           QStringLiteral("GetSingleMoodline"), false);
}

int VavSession::getAggregatedMoodline(bool bl, const QString& t, int mostFrequent, bool includeSelf,
                                      bool includeComments, int maxComments, int maxItemsPerMember,
                                      int maxItemsPerPage, const QString& beforeActivityId, int page,
                                      const QString& lang) {
    if (sessionId_.isEmpty()) {
        return 0;
    }
    QVariantMap own{{QStringLiteral("bl"), tf(bl)},
                    {QStringLiteral("t"), t},
                    {QStringLiteral("includeSelf"), tf(includeSelf)},
                    {QStringLiteral("includeComments"), tf(includeComments)},
                    {QStringLiteral("maxComments"), maxComments},
                    {QStringLiteral("maxItemsPerMember"), maxItemsPerMember},
                    {QStringLiteral("pageSize"), maxItemsPerPage},
                    {QStringLiteral("beforeActivityId"), beforeActivityId},
                    {QStringLiteral("page"), page},
                    {QStringLiteral("language"), lang}};
    if (!bl) {
        own.insert(QStringLiteral("mostFrequent"), mostFrequent);
    }
    QVariantMap parameters{{QStringLiteral("f"), QStringLiteral("json")},
                           {QStringLiteral("yavsid"), sessionId_},
                           {QStringLiteral("k"), devID_},
                           {QStringLiteral("r"), QString::number(requestId_)}};
    const int r = nextRequestId();
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!isNil(it.value())) {
            parameters.insert(it.key(), it.value());
        }
    }
    // Its answer is not looked at; the request stays with the session.
    issue(moodlineApiBase() + QStringLiteral("getAggregated?") + wimurl::urlParameters(parameters),
          Answer(nullptr));
    return r;
}

void VavSession::getActivity(const QString& t, const QString& activityId, const QString& lang) {
    if (inFlightActivityRequests_.contains(activityId) || pendingUpdateActivityIds().contains(activityId)) {
        return;
    }
    inFlightActivityRequests_.append(activityId);
    QPointer<VavSession> self(this);
    platform::Clock::instance().callAfter(0, this, [self, activityId] {
        if (self) {
            self->inFlightActivityRequests_.removeAll(activityId);
        }
    });
    QVariantMap parameters{{QStringLiteral("f"), QStringLiteral("json")},
                           {QStringLiteral("t"), t.isEmpty() ? userName_ : t},
                           {QStringLiteral("activityId"), activityId},
                           {QStringLiteral("language"), lang}};
    if (!sessionId_.isEmpty()) {
        parameters.insert(QStringLiteral("yavsid"), sessionId_);
    }
    if (!devID_.isEmpty()) {
        parameters.insert(QStringLiteral("k"), devID_);
    }
    parameters.insert(QStringLiteral("r"), QString::number(nextRequestId()));
    issue(moodlineApiBase() + QStringLiteral("getActivity?") + wimurl::urlParameters(parameters),
          [this](VavRequest* request, const Error& error) {
              std::optional<QVariantMap> result =
                  takeAnswer(request, error, QStringLiteral("onVavEventGetActivity")).reply;
              if (result && !result->contains(QStringLiteral("NSError"))) {
                  QVariantMap response = result->value(QStringLiteral("response")).toMap();
                  QVariantMap data = response.value(QStringLiteral("data")).toMap();
                  QVariantMap activity = data.value(QStringLiteral("activity")).toMap();
                  if (!activity.contains(QStringLiteral("commentCount")) &&
                      activity.contains(QStringLiteral("comments"))) {
                      activity.insert(QStringLiteral("commentCount"),
                                      activity.value(QStringLiteral("comments")).toList().size());
                      data.insert(QStringLiteral("activity"), activity);
                      response.insert(QStringLiteral("data"), data);
                      result->insert(QStringLiteral("response"), response);
                  }
              }
              post(QStringLiteral("VavSessionNotificationGetActivity"), result.value_or(QVariantMap()));
          });
}

QStringList VavSession::pendingUpdateActivityIds() const {
    QStringList ids;
    for (const QVariant& record : inUpdateMoodlineRequests_) {
        ids.append(record.toMap().value(QStringLiteral("activityId")).toString());
    }
    return ids;
}

void VavSession::removeUpdateRequest(const std::optional<QVariantMap>& result) {
    if (!result) {
        return;
    }
    const QString r = wimurl::valueForKeyPath(*result, QStringLiteral("response.requestId")).toString();
    for (qsizetype i = 0; i < inUpdateMoodlineRequests_.size(); ++i) {
        const QVariantMap record = inUpdateMoodlineRequests_[i].toMap();
        if (!r.isEmpty() && record.value(QStringLiteral("r")).toString() == r) {
            inUpdateMoodlineRequests_.removeAt(i);
            getActivity(record.value(QStringLiteral("source")).toString(),
                        record.value(QStringLiteral("activityId")).toString(), language());
            return;
        }
    }
}

#define VAV_UPDATE_CHANGE(path, name, action, ...)                                                           \
    {                                                                                                        \
        QVariantMap parameters{{QStringLiteral("f"), QStringLiteral("json")}, __VA_ARGS__};                  \
        if (!sessionId_.isEmpty()) {                                                                         \
            parameters.insert(QStringLiteral("yavsid"), sessionId_);                                         \
        }                                                                                                    \
        if (!devID_.isEmpty()) {                                                                             \
            parameters.insert(QStringLiteral("k"), devID_);                                                  \
        }                                                                                                    \
        const QString r = QString::number(nextRequestId());                                                  \
        parameters.insert(QStringLiteral("r"), r);                                                           \
        inUpdateMoodlineRequests_.append(QVariantMap{{QStringLiteral("activityId"), activityId},             \
                                                     {QStringLiteral("r"), r},                               \
                                                     {QStringLiteral("source"), owner}});                    \
        issue(moodlineApiBase() + QStringLiteral(path "?") + wimurl::urlParameters(parameters),              \
              [this](VavRequest* request, const Error& error) {                                              \
                  const auto result =                                                                        \
                      takeAnswer(request, error, QStringLiteral("onVavEvent" name), true).reply;             \
                  removeUpdateRequest(result ? result : onVavEventResponse(request, error));                 \
                  post(QStringLiteral("VavSessionNotification" name), result.value_or(QVariantMap()));       \
              });                                                                                            \
        if (const auto info = vavreporting::actionInfoClick(QStringLiteral(action))) {                       \
            reportAction(*info);                                                                             \
        }                                                                                                    \
    }

void VavSession::addMoodlineComment(const QString& owner, const QString& activityId, const QString& comment) {
    VAV_UPDATE_CHANGE("addComment", "AddMoodlineComment", "MDL:AddComment",
                      {QStringLiteral("activityOwner"), owner}, {QStringLiteral("activityId"), activityId},
                      {QStringLiteral("comment"), comment})
}

void VavSession::deleteMoodlineComment(const QString& owner, const QString& activityId,
                                       const QString& commentId) {
    VAV_UPDATE_CHANGE("deleteComment", "DeleteMoodlineComment", "MDL:DeleteComment",
                      {QStringLiteral("activityOwner"), owner}, {QStringLiteral("activityId"), activityId},
                      {QStringLiteral("commentId"), commentId})
}

void VavSession::addMoodlineLike(const QString& owner, const QString& activityId) {
    VAV_UPDATE_CHANGE("addLike", "AddMoodlineLike", "MDL:AddLike", {QStringLiteral("activityOwner"), owner},
                      {QStringLiteral("activityId"), activityId})
}

void VavSession::deleteMoodlineLike(const QString& owner, const QString& activityId) {
    VAV_UPDATE_CHANGE("deleteLike", "DeleteMoodlineLike", "MDL:DeleteLike",
                      {QStringLiteral("activityOwner"), owner}, {QStringLiteral("activityId"), activityId})
}
#undef VAV_UPDATE_CHANGE

int VavSession::searchMoodline(const QString& terms, const QString& tags, const QString& lon,
                               const QString& lat, const QString& radius, const QString& filterType,
                               int pageIndex, int pageSize, const QString& beforeActivityId,
                               bool includeComments, int maxComments, int maxMediaItems,
                               const QString& lang) {
    QVariantMap own = streamPageParameters(tags, radius, filterType, pageIndex, pageSize, beforeActivityId,
                                           includeComments, maxComments, maxMediaItems, lang);
    own.insert(QStringLiteral("terms"), terms);
    own.insert(QStringLiteral("lon"), lon);
    own.insert(QStringLiteral("lat"), lat);
    return cacheableMoodlineRequest(apiBase() + QStringLiteral("moodline/search?%1"), own,
                                    QStringLiteral("SearchMoodline"));
}

int VavSession::getBuddiesFollowing() {
    return cacheableMoodlineRequest(apiBase() + QStringLiteral("buddylist/get?%1"),
                                    {{QStringLiteral("includeBuddies"), 1}},
                                    QStringLiteral("GetBuddiesFollowing"));
}

int VavSession::getMoodlineTrends(const QString& cityState, const QString& type) {
    return cacheableMoodlineRequest(apiBase() + QStringLiteral("moodline/getTrends?%1"),
                                    {{QStringLiteral("cityState"), cityState},
                                     {QStringLiteral("maxToReturn"), 100},
                                     {QStringLiteral("type"), type}},
                                    QStringLiteral("GetMoodlineTrends"), true);
}

int VavSession::getMoodlineAvailableServices() {
    return moodlineRequest(moodlineApiBase() + QStringLiteral("getServices?%1"),
                           {{QStringLiteral("language"), QStringLiteral("--YAV")}},
                           QStringLiteral("GetMoodlineAvailableServices"), false);
}

void VavSession::deleteMoodlineNotification(const QString& notificationId) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("deleteActivity?%1"),
                    {{QStringLiteral("notificationId"), notificationId}},
                    QStringLiteral("DeleteMoodlineNotification"), false);
}

void VavSession::findLocations(const QString& lat, const QString& lon, const QString& radius,
                               const QString& categories, const QString& filter, int maxMatches,
                               int startOffset) {
    moodlineRequest(apiBase() + QStringLiteral("moodline/findLocations?%1"),
                    {{QStringLiteral("lat"), lat},
                     {QStringLiteral("lon"), lon},
                     {QStringLiteral("radius"), radius},
                     {QStringLiteral("categories"), categories},
                     {QStringLiteral("filter"), filter},
                     {QStringLiteral("maxMatches"), maxMatches},
                     {QStringLiteral("startOffset"), startOffset}},
                    filter.isEmpty() ? QStringLiteral("FindLocations")
                                     : QStringLiteral("FindLocationsFiltered"),
                    false, true, false);
}

void VavSession::addLocation(const QVariantMap& fields) {
    QVariantMap own{{QStringLiteral("lat"), fields.value(QStringLiteral("lat"))},
                    {QStringLiteral("lon"), fields.value(QStringLiteral("lon"))}};
    for (const char* key :
         {"name", "description", "category", "address", "city", "state", "country", "phone", "zip"}) {
        const QString value = fields.value(QString::fromLatin1(key)).toString();
        if (!value.isEmpty()) {
            own.insert(QString::fromLatin1(key), value);
        }
    }
    moodlineRequest(apiBase() + QStringLiteral("moodline/addLocation?%1"), own, QStringLiteral("AddLocation"),
                    false, false, false);
}

void VavSession::setStatusWithPlace(const QString& status, const QStringList& mediaIds,
                                    const QVariantMap& location, bool arrayForm) {
    QString query;
    wimurl::appendValue(query, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(query, QString::number(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(query, sessionId_, QStringLiteral("yavsid"));
    if (!location.isEmpty()) {
        query += QStringLiteral("&locationId=") +
                 wimurl::urlencode(location.value(QStringLiteral("id")).toString());
    }
    query += QStringLiteral("&statusMsg=") + (status.isNull() ? QString() : wimurl::urlencode(status));
    for (const QString& media : mediaIds) {
        query += QStringLiteral("&mediaId=") + wimurl::urlencode(media);
        if (!arrayForm) {
            break;
        }
    }
    issue(apiBase() + QStringLiteral("presence/setStatus?") + query,
          &VavSession::onVavEventSetStatusResponse);
    if (arrayForm) {
        updateSRPWithKey(QStringLiteral("numberOfClicksInChaningStatusMessage"));
    }
}

void VavSession::followPending(const QString& resultName) {
    // One pending follow at a time: a new one replaces the wait of the last.
    followContext_ = std::make_unique<QObject>();
    QPointer<VavSession> self(this);
    platform::NotificationCenter::instance().observe(
        kVavBuddyListModifiedNotification, followContext_.get(),
        [self, resultName](const platform::Notification& n) {
            if (!self) {
                return;
            }
            // Only a change that the server accepted counts: a refused add is not a follow.
            if (wimurl::valueForKeyPath(n.userInfo, QStringLiteral("response.statusCode")).toInt() != 200) {
                return;
            }
            self->timers_->followTimeout.cancel();
            platform::NotificationCenter::instance().post(resultName, nullptr,
                                                          {{QStringLiteral("result"), true}});
            platform::Clock::instance().callAfter(0, self, [self] {
                if (self) {
                    self->followContext_.reset();
                }
            });
        },
        this);
    timers_->followTimeout = platform::Clock::instance().callAfter(60000, this, [self, resultName] {
        if (self) {
            self->followContext_.reset();
            platform::NotificationCenter::instance().post(resultName, nullptr,
                                                          {{QStringLiteral("result"), false}});
        }
    });
}

void VavSession::startFollowingBuddy(const QVariantMap& buddy) {
    addBuddyToGroup(buddy.value(QStringLiteral("yavId")).toString(), QStringLiteral("Moodline"), true, false);
    followPending(kVavStartedFollowingBuddyNotification);
}

void VavSession::startFollowingLocation(const QVariantMap& place) {
    const QString buddy = place.value(QStringLiteral("buddyName")).toString();
    const QString name = place.value(QStringLiteral("name")).toString();
    std::function<void()> then;
    if (!name.isEmpty()) {
        QPointer<VavSession> self(this);
        then = [self, name, buddy] {
            if (self) {
                self->setFriendlyName(name, buddy);
            }
        };
    }
    addBuddyToGroup(buddy, QStringLiteral("Moodline"), false, true, std::move(then));
    followPending(kVavStartedFollowingLocationNotification);
}

void VavSession::stopFollowingLocation(const QVariantMap& place) {
    removeBuddy(place.value(QStringLiteral("buddyName")).toString(), QStringLiteral("Locations"));
    followPending(kVavStoppedFollowingLocationNotification);
}

void VavSession::setService(const QString& service, bool connection) {
    moodlineRequest(
        apiBase() + QStringLiteral("service/setConnection?%1"),
        {{QStringLiteral("serviceName"), service}, {QStringLiteral("connected"), connection ? 1 : 0}},
        QString(), false);
}

void VavSession::setServiceAutoLogin(const QString& service, bool autoLogin) {
    moodlineRequest(
        apiBase() + QStringLiteral("service/setAttributes?%1"),
        {{QStringLiteral("serviceName"), service}, {QStringLiteral("autoLogin"), autoLogin ? 1 : 0}},
        QString(), false);
}

int VavSession::serviceLogin(const QString& tokenType, const QString& serviceToken,
                             const QString& serviceSecret, const QString& serviceName,
                             const QString& clientIP, const QString& authDevId, const QString& serviceUid,
                             const QString& appKeyHost) {
    const QVariantMap own{{QStringLiteral("tokenType"), tokenType},
                          {QStringLiteral("serviceToken"), serviceToken},
                          {QStringLiteral("serviceSecret"), serviceSecret},
                          {QStringLiteral("serviceName"), serviceName},
                          {QStringLiteral("clientIP"), clientIP},
                          {QStringLiteral("authDevId"), authDevId},
                          {QStringLiteral("serviceUid"), serviceUid},
                          {QStringLiteral("appKeyHost"), appKeyHost},
                          {QStringLiteral("addChat"), tf(true)},
                          {QStringLiteral("addMoodline"), tf(true)}};
    const QString session = sessionId_;
    sessionId_.clear(); // this request is made before a session exists and carries none
    const int r = moodlineRequest(apiBase() + QStringLiteral("moodline/serviceLogin?%1"), own,
                                  QStringLiteral("ServiceLogin"), true);
    sessionId_ = session;
    return r;
}

QString VavSession::clientToWebWithDestUrl(const QString& destination) const {
    if (clientLogin_) {
        return clientLogin_->client2WebWithDestUrl(destination);
    }
    return ClientLogin::client2Web(devID_, authToken_, sessionKey_, qint64(clientTime()), destination);
}

QString VavSession::authenticatedMoodlineSettingsURL(const QString& service) const {
    QString page = wellKnownUrlForKey(QStringLiteral("moodlineSettings"));
    if (page.isEmpty() || !isTrustedServerUrl(page)) {
        page = VavEndpoints::current().moodlineSettingsURL;
    }
    return clientToWebWithDestUrl(service.isEmpty()
                                      ? QString(page + QStringLiteral("?mobile=true"))
                                      : QString(page + QStringLiteral("?mobile=true&action=add:") + service));
}

// ---- the rest of the stream: each a plain request named after its notification ----

void VavSession::searchMoodlineWithTerm(const QString& term, int maxItems, bool includeComments,
                                        const QString& lang) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("search?%1"),
                    {{QStringLiteral("term"), term},
                     {QStringLiteral("maxItems"), maxItems},
                     {QStringLiteral("includeComments"), tf(includeComments)},
                     {QStringLiteral("language"), lang}},
                    QStringLiteral("SearchMoodline"), true);
}

namespace {
const char* const kActivityFields[] = {"ts",        "templateName",  "url",   "originalUrl",       "linkUrl",
                                       "linkTitle", "linkTitleHtml", "media", "templateParameters"};
QVariantMap activityFields(const QVariantMap& fields) {
    QVariantMap own;
    for (const char* key : kActivityFields) {
        own.insert(QString::fromLatin1(key), fields.value(QString::fromLatin1(key)));
    }
    return own;
}
} // namespace

void VavSession::addActivity(const QVariantMap& fields, const QString& sendNotification) {
    QVariantMap own = activityFields(fields);
    own.insert(QStringLiteral("sendNotification"), sendNotification);
    moodlineRequest(moodlineApiBase() + QStringLiteral("addActivity?%1"), own, QStringLiteral("AddActivity"),
                    false);
}

void VavSession::sendNotification(const QVariantMap& fields) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("sendNotification?%1"), activityFields(fields),
                    QStringLiteral("SendNotification"), false);
}

void VavSession::getNotifications(int maxItems, const QString& lang) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("getNotifications?%1"),
                    {{QStringLiteral("maxItems"), maxItems}, {QStringLiteral("language"), lang}},
                    QStringLiteral("GetNotifications"), false);
}

int VavSession::getUserDetails(const QString& t) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/getUserDetails?%1"),
                           {{QStringLiteral("t"), t}}, QStringLiteral("GetUserDetails"), true);
}

int VavSession::addComment(const QString& activityId, const QString& comment) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/addComment?%1"),
                           {{QStringLiteral("activityId"), activityId}, {QStringLiteral("comment"), comment}},
                           QStringLiteral("AddComment"), true);
}

int VavSession::deleteComment(const QString& activityId, const QString& commentId) {
    return moodlineRequest(
        apiBase() + QStringLiteral("moodline/deleteComment?%1"),
        {{QStringLiteral("activityId"), activityId}, {QStringLiteral("commentId"), commentId}},
        QStringLiteral("DeleteComment"), true);
}

int VavSession::addLike(const QString& activityId) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/addLike?%1"),
                           {{QStringLiteral("activityId"), activityId}}, QStringLiteral("AddLike"), true);
}

int VavSession::deleteLike(const QString& activityId) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/deleteLike?%1"),
                           {{QStringLiteral("activityId"), activityId}}, QStringLiteral("DeleteLike"), true);
}

void VavSession::getUpdateCount(const QString& t) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("getUpdateCount?%1"), {{QStringLiteral("t"), t}},
                    QStringLiteral("GetUpdateCount"), false);
}

void VavSession::moodlineMeToo(const QString& activityId) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("meToo?%1"),
                    {{QStringLiteral("activityId"), activityId}}, QStringLiteral("MoodlineMeToo"), false);
}

void VavSession::moodlineExternalAction(const QString& action, const QString& activityId) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("externalAction?%1"),
                    {{QStringLiteral("action"), action}, {QStringLiteral("activityId"), activityId}},
                    QStringLiteral("MoodlineExternalAction"), false);
}

int VavSession::deleteActivity(const QString& activityId) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/deleteActivity?%1"),
                           {{QStringLiteral("activityId"), activityId}}, QStringLiteral("DeleteActivity"),
                           true);
}

int VavSession::deleteNotification(const QString& notificationId) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/deleteNotification?%1"),
                           {{QStringLiteral("notificationId"), notificationId}},
                           QStringLiteral("DeleteNotification"), true);
}

void VavSession::deleteMoodlineActivity(const QString& activityId) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("deleteActivity?%1"),
                    {{QStringLiteral("activityId"), activityId}}, QStringLiteral("DeleteMoodlineActivity"),
                    false);
}

void VavSession::getMyInfo() {
    moodlineRequest(moodlineApiBase() + QStringLiteral("getMyInfo?%1"), {}, QStringLiteral("GetMyInfo"),
                    false);
}

void VavSession::setNotificationTimestamp() {
    moodlineRequest(moodlineApiBase() + QStringLiteral("setNotificationTimestamp?%1"), {},
                    QStringLiteral("SetNotificationTimestamp"), false);
}

void VavSession::addFollower(const QString& t, const QString& type, bool enabled) {
    moodlineRequest(
        moodlineApiBase() + QStringLiteral("addFollower?%1"),
        {{QStringLiteral("t"), t}, {QStringLiteral("type"), type}, {QStringLiteral("enabled"), tf(enabled)}},
        QStringLiteral("AddFollower"), false);
}

void VavSession::deleteFollower(const QString& t, const QString& type) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("deleteFollower?%1"),
                    {{QStringLiteral("t"), t}, {QStringLiteral("type"), type}},
                    QStringLiteral("DeleteFollower"), false);
}

void VavSession::getFollowing(const QString& type) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("getFollowing?%1"), {{QStringLiteral("type"), type}},
                    QStringLiteral("GetFollowing"), false);
}

int VavSession::getServices(const QString& lang) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/getServices?%1"),
                           {{QStringLiteral("language"), lang}}, QStringLiteral("GetServices"), true);
}

int VavSession::setUserPreference(bool hideFTUX, const QString& commentPrivacy, const QString& service,
                                  const QString& viewPrivacy, bool pushStatus) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/setUserPreference?%1"),
                           {{QStringLiteral("hideFTUX"), tf(hideFTUX)},
                            {QStringLiteral("commentPrivacy"), commentPrivacy},
                            {QStringLiteral("service"), service},
                            {QStringLiteral("viewPrivacy"), viewPrivacy},
                            {QStringLiteral("pushStatus"), tf(pushStatus)}},
                           QStringLiteral("SetUserPreference"), true);
}

int VavSession::setMoodlineUserPreference(const QVariantMap& preferences) {
    QVariantMap own;
    for (const char* key : {"hideFTUX", "commentPrivacy", "service", "viewPrivacy", "pushStatus"}) {
        const QString name = QString::fromLatin1(key);
        if (!preferences.contains(name)) {
            continue;
        }
        const bool flag = name == QLatin1String("hideFTUX") || name == QLatin1String("pushStatus");
        own.insert(name, flag ? QVariant(tf(preferences.value(name).toBool())) : preferences.value(name));
    }
    return moodlineRequest(moodlineApiBase() + QStringLiteral("setUserPreference?%1"), own,
                           QStringLiteral("SetMoodlineUserPreference"), true);
}

void VavSession::stopSMSAlert(const QString& t) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("stopSMSAlert?%1"), {{QStringLiteral("t"), t}},
                    QStringLiteral("StopSMSAlert"), false);
}

void VavSession::getMoodlinePhotos(const QString& t, int start, int count) {
    moodlineRequest(
        moodlineApiBase() + QStringLiteral("getPhotos?%1"),
        {{QStringLiteral("t"), t}, {QStringLiteral("start"), start}, {QStringLiteral("count"), count}},
        QStringLiteral("GetMoodlinePhotos"), false);
}

void VavSession::getMoodlineUserDetails(const QString& t) {
    moodlineRequest(moodlineApiBase() + QStringLiteral("getUserDetails?%1"), {{QStringLiteral("t"), t}},
                    QStringLiteral("GetMoodlineUserDetails"), false);
}

int VavSession::getPhotos(const QString& t, int start, int count) {
    return moodlineRequest(
        apiBase() + QStringLiteral("moodline/getPhotos?%1"),
        {{QStringLiteral("t"), t}, {QStringLiteral("start"), start}, {QStringLiteral("count"), count}},
        QStringLiteral("GetPhotos"), true);
}

int VavSession::deletePhoto(const QString& photoId) {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/deletePhoto?%1"),
                           {{QStringLiteral("photoId"), photoId}}, QStringLiteral("DeletePhoto"), true);
}

QString VavSession::moodlinePhotoURL(const QString& id, const QString& type) {
    return moodlinePhotoApiServer() + QStringLiteral("photo/") + wimurl::urlencode(type) + QLatin1Char('/') +
           wimurl::urlencode(id);
}

QByteArray VavSession::moodlinePhotoUpload(const QVariantList& items, const QString& caption,
                                           const QString& album) {
    QVariantMap parameters{{QStringLiteral("devId"), devID_},
                           {QStringLiteral("f"), QStringLiteral("json")},
                           {QStringLiteral("r"), QString::number(nextRequestId())},
                           {QStringLiteral("ts"), QString::number(clientTime())}};
    if (!authToken_.isEmpty()) {
        parameters.insert(QStringLiteral("a"), authToken_);
    }
    if (!caption.isNull()) {
        parameters.insert(QStringLiteral("caption"), caption);
    }
    if (!album.isNull()) {
        parameters.insert(QStringLiteral("album"), album);
    }
    const QString url = signedUrl(QStringLiteral("photo/upload"), wimurl::urlParameters(parameters),
                                  moodlinePhotoApiServer());
    const QByteArray boundary = "MoodlinePhotoUpload";
    QByteArray body;
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        if (!map.contains(QStringLiteral("data"))) {
            continue;
        }
        // The file name is the sender's own text: no quote or line break may end its header early.
        QString name = map.value(QStringLiteral("filename"), QStringLiteral("UploadedPhoto.jpg")).toString();
        name.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        body += "\r\n--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"moodline\"; filename=\"" + name.toUtf8() + "\"\r\n";
        body += "Content-Type: " +
                map.value(QStringLiteral("type"), QStringLiteral("image/jpeg")).toString().toUtf8() +
                "\r\n\r\n";
        body += map.value(QStringLiteral("data")).toByteArray();
    }
    body += "\r\n--" + boundary + "--\r\n";
    VavRequest* request = issue(
        url,
        [this](VavRequest* r, const Error& error) {
            r->deleteLater();
            post(QStringLiteral("VavSessionNotificationMoodlinePhotoUpload"),
                 onVavEventResponse(r, error, QStringLiteral("onVavEventMoodlinePhotoUploadResponse"), false)
                     .value_or(QVariantMap()));
        },
        {}, body, false);
    request->setHttpHeaders({{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    return body;
}

void VavSession::updateLocation(const QVariantMap& fields) {
    QVariantMap own;
    for (const char* key : {"locationId", "name", "description", "category", "address", "city", "state",
                            "country", "phone", "zip"}) {
        own.insert(QString::fromLatin1(key), fields.value(QString::fromLatin1(key)));
    }
    moodlineRequest(apiBase() + QStringLiteral("moodline/updateLocation?%1"), own,
                    QStringLiteral("UpdateLocation"), false, false, false);
}

int VavSession::getLocationMoodline(const QString& locationId, const QString& tags, const QString& radius,
                                    const QString& filterType, int pageIndex, int pageSize,
                                    const QString& beforeActivityId, bool includeComments, int maxComments,
                                    int maxMediaItems, const QString& lang) {
    QVariantMap own = streamPageParameters(tags, radius, filterType, pageIndex, pageSize, beforeActivityId,
                                           includeComments, maxComments, maxMediaItems, lang);
    own.insert(QStringLiteral("locationId"), locationId);
    own.insert(QStringLiteral("includeStats"), 1);
    return moodlineRequest(apiBase() + QStringLiteral("moodline/getLocationMoodline?%1"), own,
                           QStringLiteral("GetLocationMoodline"), false, false, true);
}

void VavSession::getLocationsVisited(const QString& t) {
    moodlineRequest(apiBase() + QStringLiteral("moodline/getLocationsVisited?%1"), {{QStringLiteral("t"), t}},
                    QStringLiteral("GetLocationsVisited"), false, false, false);
}

int VavSession::getLocationsFollowing() {
    return moodlineRequest(apiBase() + QStringLiteral("moodline/getLocationsFollowing?%1"), {},
                           QStringLiteral("GetLocationsFollowing"), true);
}

void VavSession::getMoodlineLocation(const QString& locationId) {
    moodlineRequest(apiBase() + QStringLiteral("moodline/getLocation?%1"),
                    {{QStringLiteral("locationId"), locationId}}, QStringLiteral("GetMoodlineLocation"),
                    false, false, false);
}

void VavSession::setCredentials(const QString& service, const QString& token, const QString& uid,
                                const QString& apiKey, const QString& signature) {
    moodlineRequest(apiBase() + QStringLiteral("service/setCredentials?%1"),
                    {{QStringLiteral("serviceName"), service},
                     {QStringLiteral("serviceToken"), token},
                     {QStringLiteral("serviceUid"), uid},
                     {QStringLiteral("serviceApiKey"), apiKey},
                     {QStringLiteral("sig_sha256"), signature}},
                    QStringLiteral("SetCredentials"), false, false, false);
}

void VavSession::getAttributes(const QString& service) {
    moodlineRequest(apiBase() + QStringLiteral("service/getAttributes?%1"),
                    {{QStringLiteral("serviceName"), service}}, QStringLiteral("GetAttributes"), false, false,
                    false);
}

void VavSession::setAttributes(const QString& service, const QString& promo, std::optional<bool> hidePromo,
                               std::optional<bool> autoLogin) {
    QVariantMap own{{QStringLiteral("serviceName"), service}, {QStringLiteral("promo"), promo}};
    if (hidePromo) {
        own.insert(QStringLiteral("hidePromo"), tf(*hidePromo));
    }
    if (autoLogin) {
        own.insert(QStringLiteral("autoLogin"), tf(*autoLogin));
    }
    moodlineRequest(apiBase() + QStringLiteral("service/setAttributes?%1"), own,
                    QStringLiteral("SetAttributes"), false, false, false);
}

void VavSession::setConnection(const QString& service, bool connected) {
    moodlineRequest(apiBase() + QStringLiteral("service/setConnection?%1"),
                    {{QStringLiteral("serviceName"), service}, {QStringLiteral("connected"), tf(connected)}},
                    QStringLiteral("SetConnection"), false, false, false);
}

void VavSession::getGroups(const QString& service) {
    moodlineRequest(apiBase() + QStringLiteral("service/getGroups?%1"),
                    {{QStringLiteral("serviceName"), service}}, QStringLiteral("GetGroups"), false, false,
                    false);
}

void VavSession::updateGroups(const QString& service, const QString& group) {
    moodlineRequest(apiBase() + QStringLiteral("service/getGroups?%1"),
                    {{QStringLiteral("serviceName"), service}, {QStringLiteral("group"), group}},
                    QStringLiteral("UpdateGroups"), false, false, false);
}

int VavSession::addService(const QString& serviceToken, const QString& serviceSecret,
                           const QString& serviceName, const QString& serviceUid, const QString& appKeyHost,
                           bool addChat, bool addMoodline) {
    const QVariantMap own{
        {QStringLiteral("serviceToken"), serviceToken},  {QStringLiteral("serviceSecret"), serviceSecret},
        {QStringLiteral("serviceName"), serviceName},    {QStringLiteral("serviceUid"), serviceUid},
        {QStringLiteral("appKeyHost"), appKeyHost},      {QStringLiteral("addChat"), tf(addChat)},
        {QStringLiteral("addMoodline"), tf(addMoodline)}};
    return moodlineRequest(apiBase() + QStringLiteral("moodline/serviceLogin?%1"), own,
                           QStringLiteral("AddService"), true);
}

int VavSession::getServiceConfig(const QString& service, bool addChat, bool addMoodline) {
    const QString session = sessionId_;
    sessionId_.clear(); // asked before a session exists: no session id goes with it
    const int r = moodlineRequest(apiBase() + QStringLiteral("moodline/getServiceConfig?%1"),
                                  {{QStringLiteral("serviceName"), service},
                                   {QStringLiteral("addChat"), tf(addChat)},
                                   {QStringLiteral("addMoodline"), tf(addMoodline)}},
                                  QStringLiteral("GetServiceConfig"), true);
    sessionId_ = session;
    return r;
}

void VavSession::getTokenFromFacebookSession(const QString& appKey, const QString& appSecret,
                                             const QString& sessionKey) {
    const QVariantMap body{{QStringLiteral("devId"), devID_},
                           {QStringLiteral("f"), QStringLiteral("json")},
                           {QStringLiteral("app_key"), appKey},
                           {QStringLiteral("sess_key"), sessionKey},
                           {QStringLiteral("sess_secret"), appSecret}};
    issue(
        VavEndpoints::current().authBaseURL + QStringLiteral("auth/getTokenFromFacebookSession"),
        [this](VavRequest* request, const Error& error) {
            request->deleteLater();
            post(QStringLiteral("VavSessionNotificationGetTokenFromFacebookSession"),
                 onVavEventResponse(request, error, QStringLiteral("onVavEventGetTokenFromFacebookSession"),
                                    false)
                     .value_or(QVariantMap()));
        },
        {}, wimurl::urlParameters(body).toUtf8(), false);
}
