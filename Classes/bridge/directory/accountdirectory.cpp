/*
 * Answers member directory requests by running a member search on an online UVO account and
 * reposting its result in the shape of a directory reply. Both public requests go through ask(),
 * which remembers one pending search; onResults() hears the search results posted in the app,
 * picks out the one that matches, and posts the reply that MDirSearchService observes. A newer
 * search replaces the pending one, so the older answer is then ignored.
 */
#include "Classes/bridge/directory/accountdirectory.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "platform/foundation/notificationcenter.h"

namespace {

// The first match in list order wins. Null when there is no profiles manager or no UVO account is
// online, which ask() reports as false.
AccountPtr onlineUvoAccount() {
    if (!ProfilesManager::exists())
        return nullptr;
    for (const AccountPtr& account : ProfilesManager::shared()->profilesList())
        if (account && account->isUVO() && account->isConnected())
            return account;
    return nullptr;
}

} // namespace

AccountMemberDirectory::AccountMemberDirectory() : list_(std::make_unique<BuddyList>()) {
    platform::NotificationCenter::instance().observe(
        kNotifySearchResultsArrived, this,
        [this](const platform::Notification& n) { onResults(n.userInfo); });
}

AccountMemberDirectory::~AccountMemberDirectory() {
    // The subscribed lambda holds a bare this, so it must be gone before the object is.
    platform::NotificationCenter::instance().removeObserver(this);
}

bool AccountMemberDirectory::searchMemberDir(const QString& text, int count, int skip) {
    return ask(text, false, count, skip);
}

bool AccountMemberDirectory::getMemberDirForBuddy(const QString& uvoNumber) {
    // The account's search looks a number up as the member's own.
    return ask(uvoNumber, true, 1, 0);
}

bool AccountMemberDirectory::ask(const QString& text, bool oneMember, int count, int skip) {
    const AccountPtr account = onlineUvoAccount();
    if (!account || text.isEmpty())
        return false;
    const unsigned opid = account->searchMembersByParams({{QStringLiteral("keyword"), text}});
    // Both values count as "no search went out". The pending search, if there is one, is left as
    // it was.
    if (opid == 0 || opid == 0xFFFFFFFFu)
        return false;
    pending_ = Pending{account, opid, oneMember, count, skip};
    return true;
}

void AccountMemberDirectory::onResults(const QVariantMap& info) {
    // The operation number is compared together with the account, so an equal number from another
    // account is not taken for this answer.
    if (!pending_ || info.value(QStringLiteral("opid")).toUInt() != pending_->opid ||
        info.value(QStringLiteral("profile")).value<AccountPtr>() != pending_->account.lock())
        return;
    // Cleared before anything is posted, so a search started by an observer of the reply keeps its
    // own pending entry.
    const Pending asked = *std::exchange(pending_, std::nullopt);
    // The account answers with every match at once; the page asked for is cut from it.
    QVariantList infoArray;
    // With skip 20 and count 20, 50 matches give entries 20 to 39; a skip past the end gives an
    // empty page. Entries dropped below are not replaced, so a page can be shorter than count.
    for (const QVariant& r : info.value(QStringLiteral("results")).toList().mid(asked.skip, asked.count)) {
        const BuddyPtr found = r.value<BuddyPtr>();
        if (!found || found->uid().isEmpty())
            continue;
        const QString id = found->uid();
        // The directory's reader makes its contacts from this list by id and gives them the profile;
        // the name and presence are the found contact's.
        list_->getBuddy(id, true)->updateInfo(
            {{QStringLiteral("yavId"), id},
             {QStringLiteral("friendly"), found->displayName()},
             {QStringLiteral("state"), found->buddyInfo().value(QStringLiteral("state"))},
             {QStringLiteral("userType"), QStringLiteral("uvo")},
             {QStringLiteral("statusMsg"), found->buddyProfile().value(QStringLiteral("statusLine"))}});
        QVariantMap profile = found->buddyProfile();
        // MDirSearchService::buddyFromProfile() rejects a profile without this id.
        profile.insert(QStringLiteral("yavId"), id);
        infoArray << QVariantMap{{QStringLiteral("profile"), profile}};
    }
    auto& center = platform::NotificationCenter::instance();
    // The two replies nest differently: a look-up has infoArray directly under "data", a search
    // has it under "data.results", and the service reads each by its own path.
    if (asked.oneMember) {
        center.post(
            kGetMemberDirForBuddyNotification, this,
            {{QStringLiteral("response"),
              QVariantMap{{QStringLiteral("statusCode"), 200},
                          {QStringLiteral("data"), QVariantMap{{QStringLiteral("infoArray"), infoArray}}}}}});
        return;
    }
    center.post(kSearchMemberDirNotification, this,
                {{QStringLiteral("response"),
                  QVariantMap{{QStringLiteral("statusCode"), 200},
                              {QStringLiteral("data"),
                               QVariantMap{{QStringLiteral("results"),
                                            QVariantMap{{QStringLiteral("infoArray"), infoArray}}}}}}}});
}
