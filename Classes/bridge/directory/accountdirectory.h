// The member directory as a signed-in UVO account reaches it: a search or a look-up by UVO number goes
// out as that account's member search, and its answer comes back as the directory's own replies
// (found profiles under "response.data"), whose people are contacts of this directory's list that
// already carry their names and presence. The account is the first UVO account online at the time of
// the search. Main thread.
#pragma once

#include "Classes/bridge/directory/mdirsearchservice.h"

#include <QObject>
#include <memory>
#include <optional>

class OBJCIM_Profile;

class AccountMemberDirectory : public QObject, public MemberDirectorySession {
public:
    AccountMemberDirectory();
    ~AccountMemberDirectory() override;

    bool searchMemberDir(const QString& text, int count, int skip) override;
    bool getMemberDirForBuddy(const QString& uvoNumber) override;
    // None: the account's answer already carries presence.
    QUrl presenceUrlForYavIds(const QStringList&) const override { return {}; }
    BuddyList* buddyList() const override { return list_.get(); }

private:
    struct Pending {
        std::weak_ptr<OBJCIM_Profile> account;
        unsigned opid = 0;
        bool oneMember = false;
        int count = 0;
        int skip = 0;
    };
    bool ask(const QString& text, bool oneMember, int count, int skip);
    void onResults(const QVariantMap& info);

    std::unique_ptr<BuddyList> list_;
    std::optional<Pending> pending_;
};
