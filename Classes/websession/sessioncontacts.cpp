// Contact list, presence, profile and member-directory requests of the session.
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Short name for the escaping that the URL building below applies to ids, names, tokens and free
// text, so that a "&" or "=" inside a value cannot start a new parameter.
QString e(const QString& text) {
    return wimurl::urlencode(text);
}

QString n(int value) {
    return QString::number(value);
}

QString memberDirLocale() {
    return uikit::Utils::getLocaleStringForMemberDirRequestURL();
}

// The words that setState sends for the client's numeric states. A number outside 1 to 8 has no
// entry, so value() gives an empty word for it.
const QMap<int, QString>& stateWords() {
    static const QMap<int, QString> words{{1, QStringLiteral("online")},   {2, QStringLiteral("invisible")},
                                          {3, QStringLiteral("notFound")}, {4, QStringLiteral("idle")},
                                          {5, QStringLiteral("away")},     {6, QStringLiteral("mobile")},
                                          {7, QStringLiteral("occupied")}, {8, QStringLiteral("offline")}};
    return words;
}

bool isEMailAddress(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return pattern.match(text).hasMatch();
}

} // namespace

// Builds the URL without sending it. Each id becomes a "t" parameter of its own, so the ids "ann"
// and "bob" give "&t=ann&t=bob". An empty list returns an empty URL before a request id is used
// up, and requestPresenceForYavIds takes that as nothing to send.
QString VavSession::prepareUrlForRequestPresenceForYavIds(const QStringList& ids) {
    if (ids.isEmpty()) {
        return {};
    }
    QString list;
    for (const QString& id : ids) {
        list += QStringLiteral("&t=") + e(id);
    }
    return apiBase() + QStringLiteral("presence/get?f=json&k=") + e(devID_) + QStringLiteral("&yavsid=") +
           e(sessionId_) + QStringLiteral("&r=") + n(nextRequestId()) + list +
           QStringLiteral("&awayMsg=1&profileMsg=1&statusMsg=1&friendly=1");
}

void VavSession::requestPresenceForYavIds(const QStringList& ids) {
    const QString url = prepareUrlForRequestPresenceForYavIds(ids);
    if (!url.isEmpty()) {
        issue(url, &VavSession::onVavEventPresenceResponse);
    }
}

void VavSession::onVavEventPresenceResponse(VavRequest* request, const Error& error) {
    // The presence of each user would update the buddy list, which this client does not keep.
    takeAnswer(request, error, QStringLiteral("onVavEventPresenceResponse"));
}

void VavSession::requestBuddyInfoForYavId(const QString& id) {
    issue(apiBase() + QStringLiteral("yav/getHostBuddyInfo?f=html&t=") + e(id) + QStringLiteral("&yavsid=") +
              e(sessionId_),
          &VavSession::onVavEventGetHostBuddyInfoResponse, QVariantList());
}

void VavSession::onVavEventGetHostBuddyInfoResponse(VavRequest* request, const Error& error) {
    dropRequest(request);
    // The user data never holds a buddy object for an id given as text, so no delegate call follows.
    const QVariantList buddies = request->userData().toList();
    if (!error && buddies.size() == 1 && delegate_) {
        delegate_->receivedHostBuddyInfoEvent(
            this, {{QStringLiteral("VavSessionBuddyInfoYavId"), buddies.first()},
                   {QStringLiteral("VavSessionBuddyInfoHtml"), wimurl::stringWithUTF8Data(request->data())}});
    }
}

QString VavSession::signUpdatePhoneContactsRequest(const QString& text) const {
    // Both values go into one arg() call on purpose. An escaped session id can contain text such
    // as "%2B", and a second, chained arg() would take its "%2" for a placeholder; the
    // two-argument form replaces both in a single pass. The text is inserted as it is, so the
    // caller must have escaped it already.
    return QStringLiteral("f=json&yavsid=%1&%2").arg(e(sessionId_), text);
}

void VavSession::requestBuddyList() {
    isAtBuddyListRequest_ = true;
    issue(apiBase() + QStringLiteral("presence/get?f=json&friendly=1&yavsid=") + e(sessionId_) +
              QStringLiteral("&r=") + n(nextRequestId()) + QStringLiteral("&bl=1"),
          &VavSession::onVavEventBuddyList);
}

void VavSession::onVavEventBuddyList(VavRequest* request, const Error& error) {
    // A good answer would go to setBuddyList, which keeps nothing here.
    takeAnswer(request, error, QStringLiteral("onVavEventBuddyList"));
}

// With both group flags false the request takes the pre-authorized form in addBuddyToGroup; "then"
// runs only after the server has accepted the buddy.
void VavSession::addBuddy(const QString& buddy, const QString& group, std::function<void()> then) {
    addBuddyToGroup(buddy, group, false, false, std::move(then));
}

// The friendly name is a second request that can only follow a successful add, so it is handed
// over as the follow-up of addBuddy. Without a name there is no follow-up.
void VavSession::addBuddyWithFriendlyName(const QString& buddy, const QString& name, const QString& group) {
    std::function<void()> then;
    if (!name.isEmpty()) {
        // The closure waits in the request's user data until the answer arrives; the guarded
        // pointer turns it into a no-op if the session has been destroyed by then.
        QPointer<VavSession> self(this);
        then = [self, name, buddy] {
            if (self) {
                self->setFriendlyName(name, buddy);
            }
        };
    }
    addBuddy(buddy, group, std::move(then));
    if (appHooks().report) {
        appHooks().report(QStringLiteral("Viral"), {{QStringLiteral("action"), QStringLiteral("add user")}});
    }
}

namespace {
// Wraps the follow-up in a type of its own so that it can travel in a QVariant as the request's
// user data. It is held by shared_ptr, so copies of the variant share one closure.
struct Invocation {
    std::function<void()> call;
};
} // namespace
// Has to stand at global scope, because the macro specializes a Qt template; that is why the
// unnamed namespace is closed before it.
Q_DECLARE_METATYPE(std::shared_ptr<Invocation>)

bool VavSession::addBuddyToGroup(const QString& buddy, const QString& group, bool moodlineGroup,
                                 bool locationGroup, std::function<void()> then) {
    // The two group kinds exclude each other. Asking for both sends nothing, and "then" is dropped
    // without being run.
    if (moodlineGroup && locationGroup) {
        return false;
    }
    QString url = apiBase() + QStringLiteral("buddylist/addBuddy?f=json&k=") + e(devID_) +
                  QStringLiteral("&a=") + e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) +
                  QStringLiteral("&r=") + n(nextRequestId()) + QStringLiteral("&buddy=") + e(buddy) +
                  QStringLiteral("&group=") + e(group);
    if (moodlineGroup) {
        url += QStringLiteral("&moodlineGroup=1");
    } else if (locationGroup) {
        url += QStringLiteral("&locationGroup=1");
    } else {
        url += QStringLiteral("&preAuthorized=true&authorizationMsg=hello");
    }
    // Stays an invalid variant when there is no follow-up; the answer handler then reads a null
    // shared_ptr from it and calls nothing.
    QVariant userData;
    if (then) {
        userData = QVariant::fromValue(std::make_shared<Invocation>(Invocation{std::move(then)}));
    }
    issue(url, &VavSession::onVavEventAddBuddyResponse, userData);
    return true;
}

// Two things follow an answer, in this order: the notification that the buddy list was modified,
// then the caller's follow-up. The notification goes out after a failure too, while the follow-up
// needs a status code of 200.
void VavSession::onVavEventAddBuddyResponse(VavRequest* request, const Error& error) {
    const auto [reply, held] =
        takeAnswer(request, error, QStringLiteral("onVavEventAddBuddyResponse"), true, SignInHold::WhileDue);
    // A held answer ends here, with neither the notification nor the follow-up.
    if (held) {
        return;
    }
    // Without a reply the listeners get an empty map, which they can tell from an accepted change
    // by its missing status code.
    post(kVavBuddyListModifiedNotification, reply.value_or(QVariantMap()));
    if (reply && wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt() == 200) {
        if (const auto invocation = request->userData().value<std::shared_ptr<Invocation>>()) {
            invocation->call();
        }
    }
}

void VavSession::removeBuddy(const QString& buddy, const QString& group) {
    issue(apiBase() + QStringLiteral("buddylist/removeBuddy?f=json&k=") + e(devID_) + QStringLiteral("&a=") +
              e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") +
              n(nextRequestId()) + QStringLiteral("&buddy=") + e(buddy) + QStringLiteral("&group=") +
              e(group),
          &VavSession::onVavEventRemoveBuddyResponse);
}

void VavSession::onVavEventRemoveBuddyResponse(VavRequest* request, const Error& error) {
    const auto [reply, held] = takeAnswer(request, error, QStringLiteral("onVavEventRemoveBuddyResponse"),
                                          true, SignInHold::WhileDue);
    // Nothing is posted for a held answer, as in the add handler.
    if (held) {
        return;
    }
    // The reply goes along, so that a follow that waits for this change can tell a refusal.
    post(kVavBuddyListModifiedNotification, reply.value_or(QVariantMap()));
}

void VavSession::moveBuddy(const QString& buddy, const QString& fromGroup, const QString& toGroup) {
    // Both groups have to be named; with either one empty the call sends nothing and does not use
    // up a request id.
    if (fromGroup.isEmpty() || toGroup.isEmpty()) {
        return;
    }
    issue(apiBase() + QStringLiteral("buddylist/moveBuddy?f=json&k=") + e(devID_) + QStringLiteral("&a=") +
              e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") +
              n(nextRequestId()) + QStringLiteral("&buddy=") + e(buddy) + QStringLiteral("&group=") +
              e(fromGroup) + QStringLiteral("&&newGroup=") + e(toGroup),
          &VavSession::onDropOnly);
}

void VavSession::setFriendlyName(const QString& name, const QString& buddy) {
    issue(apiBase() + QStringLiteral("buddylist/setBuddyAttribute?f=json&k=") + e(devID_) +
              QStringLiteral("&a=") + e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) +
              QStringLiteral("&r=") + n(nextRequestId()) + QStringLiteral("&buddy=") + e(buddy) +
              QStringLiteral("&friendly=") + e(name),
          &VavSession::onEvaluateOnly);
}

void VavSession::moveGroup(const QString& group, const QString& beforeGroup) {
    QString url = apiBase() + QStringLiteral("buddylist/moveGroup?f=json&k=") + e(devID_) +
                  QStringLiteral("&a=") + e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) +
                  QStringLiteral("&r=") + n(nextRequestId()) + QStringLiteral("&group=") + e(group);
    // Without a group to stand before, the parameter is left out altogether instead of being sent
    // empty.
    if (!beforeGroup.isEmpty()) {
        url += QStringLiteral("&beforeGroup=") + e(beforeGroup);
    }
    issue(url, &VavSession::onDropOnly);
}

void VavSession::removeGroup(const QString& group) {
    issue(apiBase() + QStringLiteral("buddylist/removeGroup?f=json&k=") + e(devID_) + QStringLiteral("&a=") +
              e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") +
              n(nextRequestId()) + QStringLiteral("&group=") + e(group),
          &VavSession::onVavEventRemoveGroupResponse, group);
}

void VavSession::onVavEventRemoveGroupResponse(VavRequest* request, const Error& error) {
    // The list changed only when the server says so: a refused removal is no change.
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventRemoveGroupResponse")).reply;
    // The status code is read from inside the reply: an answer can arrive and parse well and still
    // carry a refusal.
    if (reply && wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt() == 200) {
        post(kVavBuddyListModifiedNotification);
    }
}

// Filters the ids before asking. An id needs at least one letter, must not contain "[" and must
// not be in the temporary list yet: from "12345", "[x]" and "ann" only "ann" is sent. The
// temporary list is changed by the answer, not here, so an id asked for again before the answer is
// sent again.
void VavSession::addTempBuddies(const QStringList& ids) {
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    QStringList collected;
    for (const QString& id : ids) {
        if (!id.isEmpty() && !id.contains(QLatin1Char('[')) && id.contains(letter) &&
            !temporaryBuddyList_.contains(id)) {
            collected.append(id);
        }
    }
    tempBuddyRequest(QStringLiteral("yav/addTempBuddy"), collected, true);
}

// Only ids that a successful add has put in the temporary list are sent; the others are skipped
// silently, and if none remains no request is made.
void VavSession::removeTempBuddies(const QStringList& ids) {
    QStringList collected;
    for (const QString& id : ids) {
        if (!id.isEmpty() && temporaryBuddyList_.contains(id)) {
            collected.append(id);
        }
    }
    tempBuddyRequest(QStringLiteral("yav/removeTempBuddy"), collected, false);
}

// Shared by adding and removing. The ids are remembered under the request id, because
// addTempAnswer takes them from this table and not from the answer.
void VavSession::tempBuddyRequest(const QString& path, const QStringList& ids, bool add) {
    if (ids.isEmpty()) {
        return;
    }
    QString list;
    for (const QString& id : ids) {
        list += QStringLiteral("&t=") + e(id);
    }
    // Taken once and kept, since the table's key and the "r" parameter must be the same number; a
    // second call to nextRequestId() could not be relied on to repeat it.
    const int r = nextRequestId();
    // Recorded before the request is issued, so that the ids are in place whenever the answer is
    // handled. The key is text because the answer's request id is read as text.
    tempBuddyRequestInFlight_.insert(n(r), ids);
    issue(apiBase() + path + QStringLiteral("?f=json&yavsid=") + e(sessionId_) + QStringLiteral("&r=") +
              n(r) + list,
          add ? &VavSession::onVavEventAddTempBuddyResponse : &VavSession::onVavEventRemoveTempBuddyResponse);
}

void VavSession::onVavEventAddTempBuddyResponse(VavRequest* request, const Error& error) {
    addTempAnswer(request, error, true);
}

void VavSession::onVavEventRemoveTempBuddyResponse(VavRequest* request, const Error& error) {
    addTempAnswer(request, error, false);
}

// Completes tempBuddyRequest: the request id echoed in the reply finds the ids that were sent, and
// only a status code of 200 applies them to the temporary list.
void VavSession::addTempAnswer(VavRequest* request, const Error& error, bool add) {
    if (error) {
        // A failed change is not evaluated: it reports nothing and changes nothing.
        dropRequest(request);
        return;
    }
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventTempBuddyResponse"), true).reply;
    if (!reply) {
        return;
    }
    const QString r = wimurl::valueForKeyPath(*reply, QStringLiteral("response.requestId")).toString();
    if (wimurl::valueForKeyPath(*reply, QStringLiteral("response.statusCode")).toInt() == 200) {
        // An unknown request id gives an empty list here, so such an answer changes nothing.
        for (const QString& id : tempBuddyRequestInFlight_.value(r)) {
            if (add) {
                // Two overlapping adds can both carry the same id; this test keeps it in the list
                // once.
                if (!temporaryBuddyList_.contains(id)) {
                    temporaryBuddyList_.append(id);
                }
            } else {
                temporaryBuddyList_.removeAll(id);
            }
        }
    }
    // The entry is finished with once the server has replied, whether it accepted the change or
    // refused it.
    tempBuddyRequestInFlight_.remove(r);
}

void VavSession::getMemberDirToYavId(const QString& id) {
    // Its answer is never looked at; the request stays with the session, as it always did.
    issue(apiBase() + QStringLiteral("memberDir/get?f=json&yavsid=") + e(sessionId_) +
              QStringLiteral("&locale=") + memberDirLocale() + QStringLiteral("&t=") + e(id),
          Answer(nullptr));
}

void VavSession::getMemberDirForBuddy(const QString& id) {
    issue(apiBase() + QStringLiteral("memberDir/get?f=json&yavsid=") + e(sessionId_) +
              QStringLiteral("&locale=") + memberDirLocale() + QStringLiteral("&t=") + e(id),
          &VavSession::onVavEventGetMemberDirForBuddy);
}

// Asks for several profiles in one request, with one "t" parameter for each id. The handler passes
// them on to the matching buddies and then tells the delegate.
void VavSession::getMemberDirToYavIds(const QStringList& ids) {
    if (ids.isEmpty()) {
        return;
    }
    QString list;
    for (const QString& id : ids) {
        list += QStringLiteral("&t=") + e(id);
    }
    issue(apiBase() + QStringLiteral("memberDir/get?f=json&yavsid=") + e(sessionId_) +
              QStringLiteral("&locale=") + memberDirLocale() + list,
          &VavSession::onVavEventGetMemberDirForYavIds);
}

void VavSession::onVavEventGetMemberDirForYavIds(VavRequest* request, const Error& error) {
    const auto answer = takeAnswer(request, error, QStringLiteral("onVavEventGetMemberDirForYavIds"));
    // Each profile found goes to the contact list's buddy of that id, when the list has one.
    const QVariantList found =
        answer.reply
            ? wimurl::valueForKeyPath(*answer.reply, QStringLiteral("response.data.infoArray")).toList()
            : QVariantList();
    for (const QVariant& entry : found) {
        const QVariantMap profile = entry.toMap().value(QStringLiteral("profile")).toMap();
        // An entry without a profile is passed over and does not stop the rest.
        if (profile.isEmpty()) {
            continue;
        }
        if (const BuddyPtr buddy = contactListBuddy(profile.value(QStringLiteral("yavId")).toString())) {
            buddy->updateProfile(profile);
        }
    }
    if (delegate_) {
        delegate_->receivedGetMemberDirForYavIds(this, answer.map());
    }
}

// Searches the accounts' lists in order and returns the first buddy with this id, so an id present
// in two accounts is found in the earlier one only. The result is null when the id is empty, when
// there is no list, or when no account has the buddy.
BuddyPtr VavSession::contactListBuddy(const QString& id) {
    // The contact list is looked at only where it exists: an answer never makes the accounts' manager.
    if (id.isEmpty() || !ProfilesManager::exists()) {
        return nullptr;
    }
    CompositeBuddyList* list = ProfilesManager::shared()->compositeList();
    if (!list) {
        return nullptr;
    }
    for (BuddyList* accountList : list->buddyLists()) {
        if (BuddyPtr buddy = accountList ? accountList->buddyForUid(id) : nullptr) {
            return buddy;
        }
    }
    return nullptr;
}

void VavSession::onVavEventGetMemberDirForBuddy(VavRequest* request, const Error& error) {
    const auto answer = takeAnswer(request, error, QStringLiteral("onVavEventGetMemberDirForBuddy"), false,
                                   SignInHold::WhileDue);
    // The delegate hears nothing of a held answer; otherwise it is called whether or not a reply
    // came.
    if (!answer.held && delegate_) {
        delegate_->receivedGetMemberDirForBuddy(this, answer.map());
    }
}

// Takes "name=value" pairs joined by "&" and rebuilds them with escaping. Because "&" is the
// separator, a value in the caller's text cannot contain one unless it is escaped beforehand.
bool VavSession::updateMemberDir(const QString& text) {
    // Each pair of the caller's text is escaped on its own, so that its values stay values.
    QString pairs;
    for (const QString& pair : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates name from value, so "note=a=b" gives the name "note" and
        // the value "a=b". A pair without "=" becomes a name with an empty value.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? pair : pair.left(equals);
        const QString value = equals < 0 ? QString() : pair.mid(equals + 1);
        wimurl::appendValue(pairs, value, e(name));
    }
    issue(apiBase() + QStringLiteral("memberDir/update?f=json&a=") + e(authToken_) +
              QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") + n(nextRequestId()) +
              QLatin1Char('&') + pairs,
          &VavSession::onVavEventUpdateMemberDir);
    return true;
}

void VavSession::onVavEventUpdateMemberDir(VavRequest* request, const Error& error) {
    const auto answer = takeAnswer(request, error, QStringLiteral("onVavEventUpdateMemberDir"));
    if (delegate_) {
        // After an error the delegate gets an empty map and not whatever the answer would yield.
        delegate_->receivedUpdateMemberDirEvent(this, error ? QVariantMap() : answer.map());
    }
}

// The text decides the field to search: an address goes out as "email=", anything else as
// "keyword=". Results are paged: a count of 20 with a skip of 40 asks for the third page of 20.
bool VavSession::searchMemberDir(const QString& text, int count, int skip) {
    const QString match = (isEMailAddress(text) ? QStringLiteral("email") : QStringLiteral("keyword")) +
                          QLatin1Char('=') + e(text);
    issue(apiBase() + QStringLiteral("memberDir/search?f=json&locale=") + memberDirLocale() +
              QStringLiteral("&infoLevel=min&nToGet=") + n(count) + QStringLiteral("&nToSkip=") + n(skip) +
              QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") + n(nextRequestId()) +
              QStringLiteral("&match=") + match,
          &VavSession::onVavEventSearchMemberDir);
    return true;
}

void VavSession::onVavEventSearchMemberDir(VavRequest* request, const Error& error) {
    const auto answer =
        takeAnswer(request, error, QStringLiteral("onVavEventSearchMemberDir"), false, SignInHold::WhileDue);
    // A held search answer is not reported, so the delegate does not take it for a search without
    // results.
    if (!answer.held && delegate_) {
        delegate_->receivedSearchMemberDirEvent(this, answer.map());
    }
}

void VavSession::reportSPIMForUserWithYavId(const QString& id) {
    issue(apiBase() + QStringLiteral("im/reportSPIM?f=json&yavsid=") + e(sessionId_) + QStringLiteral("&t=") +
              e(id) + QStringLiteral("&spimType=spim&spimEvent=user"),
          &VavSession::onEvaluateOnly);
}

// Sends the word for the state; the session's own record is changed only by the answer, in
// onVavEventSetStateResponse.
void VavSession::setState(int state, const QString& message) {
    QString url = apiBase() + QStringLiteral("presence/setState?f=json&yavsid=") + e(sessionId_) +
                  QStringLiteral("&r=") + n(nextRequestId()) + QStringLiteral("&view=") +
                  stateWords().value(state);
    // Only state 5, "away", carries a message: 5 with "lunch" ends in "view=away&away=lunch",
    // while a message given with another state is ignored.
    if (state == 5 && !message.isEmpty()) {
        url += QStringLiteral("&away=") + e(message);
    }
    issue(url, &VavSession::onVavEventSetStateResponse);
    // Runs as soon as the request is issued, without waiting to learn whether the server accepts
    // the state.
    statusIconClicksWithState(state);
}

// Updates the session's record of its own user in two steps, first from the reply and then from
// the state that was asked for, and hands the merged record to the delegate.
void VavSession::onVavEventSetStateResponse(VavRequest* request, const Error& error) {
    const auto reply = takeAnswer(request, error, QStringLiteral("onVavEventSetStateResponse")).reply;
    if (!reply) {
        return;
    }
    // A reference, not a copy: the inserts below change the session's own record.
    QVariantMap& self = selfBuddyInfo();
    const QVariantMap myInfo =
        wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.myInfo")).toMap();
    // Keys in the reply overwrite the stored ones; keys that it does not mention keep their
    // earlier values.
    for (auto it = myInfo.cbegin(); it != myInfo.cend(); ++it) {
        self.insert(it.key(), it.value());
    }
    // The requested state is not kept anywhere else here, so it is read back from the URL stored
    // on the request.
    const QString url = request->property("urlText").toString();
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? QString() : url.mid(question + 1);
    if (query.isEmpty()) {
        self.insert(QStringLiteral("state"), QStringLiteral("online"));
    } else {
        // For these three words the requested state replaces the one from the reply. For the
        // others, such as "away", no word matches and the state stays as the merge above left it.
        for (const QString& word :
             {QStringLiteral("online"), QStringLiteral("occupied"), QStringLiteral("invisible")}) {
            if (query.contains(QStringLiteral("view=") + word)) {
                self.insert(QStringLiteral("state"), word);
                break;
            }
        }
    }
    // Has to come after both steps, so that the remembered state is the final one.
    lastKnownUserState_ = self.value(QStringLiteral("state")).toString();
    if (delegate_) {
        delegate_->receivedMyInfoEvent(this, self);
    }
}

void VavSession::setStatus(const QString& status) {
    QString query;
    wimurl::appendValue(query, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(query, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(query, sessionId_, QStringLiteral("yavsid"));
    // The parameter is written out even when the status is null, which leaves a bare "statusMsg="
    // at the end of the query.
    query += QStringLiteral("&statusMsg=") + (status.isNull() ? QString() : e(status));
    issue(apiBase() + QStringLiteral("presence/setStatus?") + query,
          &VavSession::onVavEventSetStatusResponse);
}

void VavSession::onVavEventSetStatusResponse(VavRequest* request, const Error& error) {
    // Posted for every answer, failures included, so listeners have to look into the map to learn
    // the outcome.
    post(QStringLiteral("VavSessionNotificationSetStatus"),
         takeAnswer(request, error, QStringLiteral("onVavEventSetStatusResponse")).map());
}

void VavSession::setProfile(const QString& profile) {
    QString query;
    wimurl::appendValue(query, QStringLiteral("json"), QStringLiteral("f"));
    wimurl::appendValue(query, n(nextRequestId()), QStringLiteral("r"));
    wimurl::appendValue(query, sessionId_, QStringLiteral("yavsid"));
    wimurl::appendValue(query, profile, QStringLiteral("profile"));
    issue(apiBase() + QStringLiteral("presence/setProfile?") + query, &VavSession::onEvaluateOnly);
}

// First of three steps: the upload's answer gives an id, setExpression makes that id the user's
// icon, and the answer to that asks for the user's own presence again. A step that yields no
// usable reply ends the chain.
void VavSession::setLargeBuddyIcon(const QByteArray& bytes) {
    issue(apiBase() + QStringLiteral("expressions/upload?f=json&k=") + e(devID_) + QStringLiteral("&a=") +
              e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") +
              n(nextRequestId()) + QStringLiteral("&type=buddyIcon"),
          &VavSession::onVavEventSetLargeBuddyIconResponse, {}, bytes);
}

void VavSession::onVavEventSetLargeBuddyIconResponse(VavRequest* request, const Error& error) {
    const auto reply =
        takeAnswer(request, error, QStringLiteral("onVavEventSetLargeBuddyIconResponse")).reply;
    const QString id =
        reply ? wimurl::valueForKeyPath(*reply, QStringLiteral("response.data.id")).toString() : QString();
    if (!id.isEmpty()) {
        // The first four characters of the id are cut off before it is used, so "abcd1234" is set
        // as "1234".
        setExpression(id.mid(4));
    }
}

void VavSession::setExpression(const QString& id) {
    issue(apiBase() + QStringLiteral("expressions/set?f=json&k=") + e(devID_) + QStringLiteral("&a=") +
              e(authToken_) + QStringLiteral("&yavsid=") + e(sessionId_) + QStringLiteral("&r=") +
              n(nextRequestId()) + QStringLiteral("&type=buddyIcon&id=") + e(id),
          &VavSession::onVavEventSetExpressionResponse);
}

void VavSession::onVavEventSetExpressionResponse(VavRequest* request, const Error& error) {
    // Any reply is enough here; its status code is not looked at before the presence is requested.
    if (takeAnswer(request, error, QStringLiteral("onVavEventSetExpressionResponse")).reply) {
        requestPresenceForYavId(userName_);
    }
}

// Checks that each buddy has a "yavId" and drops icons whose local file is gone. It works on
// copies and stores them at the end, so when it returns false at the first buddy without an id,
// buddyList_ is unchanged.
bool VavSession::validateBuddyList() {
    QVariantList groupList = groups();
    for (QVariant& group : groupList) {
        QVariantMap groupMap = group.toMap();
        QVariantList buddies = groupMap.value(QStringLiteral("buddies")).toList();
        for (QVariant& buddy : buddies) {
            QVariantMap info = buddy.toMap();
            if (!info.contains(QStringLiteral("yavId"))) {
                return false;
            }
            const QString icon = info.value(QStringLiteral("buddyIcon")).toString();
            if (icon.startsWith(QLatin1String("file://")) && !QFile::exists(QUrl(icon).toLocalFile())) {
                info.remove(QStringLiteral("buddyIcon"));
                // The map taken from the variant is a copy, so the change has to be written back
                // at each level: the buddy, the group's buddies, then the group.
                buddy = info;
            }
        }
        groupMap.insert(QStringLiteral("buddies"), buddies);
        group = groupMap;
    }
    // A list without "groups" is not given an empty one; it counts as valid as well.
    if (buddyList_.contains(QStringLiteral("groups"))) {
        buddyList_.insert(QStringLiteral("groups"), groupList);
    }
    return true;
}
