// The rank a contact is listed by, from the flags of its core contact and its presence: phone-book
// entries last, conferences after the online contacts, contacts waiting for an answer after the offline
// ones.
#include "Classes/contacts/buddy.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/mmp/mmpcontact.h"
#include "mprotolib/mmp/mmpstatuscodes.h"
#include "tests/Classes/bridge/bridgetestsupport.h"

using namespace bridgetest;

namespace {

class BuddyRankTest : public OneAccountFixture {};

} // namespace

TEST_F(BuddyRankTest, FlagsAndPresenceGiveTheRank) {
    struct Case {
        const char* what;
        quint32 flags;
        bool online;
        int rank;
    };
    const Case cases[] = {
        {"online", 0, true, 1},
        {"offline", 0, false, 3},
        {"conference, even offline", ContactFlags::Conference, false, 2},
        {"not in the list", ContactFlags::Temporary, true, 4},
        {"asking for authorization", ContactFlags::AuthRequest, true, 4},
        {"online but not authorized yet", ContactFlags::AwaitingAuth, true, 3},
        {"phone-book entry", ContactFlags::Phone, false, 5},
        {"a phone group node, offline with its account", ContactFlags::Phone | ContactFlags::Group, true, 3},
    };
    for (const Case& c : cases) {
        IMContactHandle node = account->cpp_profile()->createContact();
        {
            IMContactHandle::SafeAccessAs<MMPContact> n(&node);
            ASSERT_TRUE(n);
            n->setUid(QString::fromLatin1(c.what));
            n->addFlags(c.flags);
            n->setStatus(c.online ? quint32(MPL::MMPStatusCode::Online)
                                  : quint32(MPL::MMPStatusCode::Offline));
        }
        Buddy buddy(QString::fromLatin1(c.what), node);
        EXPECT_EQ(buddy.sortOrderGeneric(), c.rank) << c.what;
    }
}
