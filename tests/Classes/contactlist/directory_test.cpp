// The member-directory search: pages of 25 in the server's order with a more row, a UVO number asked
// for as one member, and a cleared field that empties the results.
#include "Classes/contactlist/directory/searchuvodirectory.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/animation.h"

#include <gtest/gtest.h>

namespace {

// Drives the directory search screen against a session that only records what it is asked. The
// screen's requests go through MDirSearchService to the fake, and the test then plays the server
// by posting a reply as a notification, which the screen turns into results, a more row or a
// notice. A test therefore sets the search text, calls search, checks what was recorded, posts a
// reply and reads the screen. The session has to be set in the service before a search can ask
// anything.
class FakeSession : public MemberDirectorySession {
public:
    bool searchMemberDir(const QString& text, int count, int skip) override {
        searches << QStringLiteral("%1/%2/%3").arg(text).arg(count).arg(skip);
        return true;
    }
    bool getMemberDirForBuddy(const QString& n) override {
        members << n;
        return true;
    }
    QUrl presenceUrlForYavIds(const QStringList&) const override { return {}; }
    // The interface is const but hands out a mutable list, hence the cast; the fakes here are
    // created non-const, so writing through the pointer is well defined.
    BuddyList* buddyList() const override { return const_cast<BuddyList*>(&list); }
    QStringList searches, members;
    BuddyList list;
};

// The session's answer with `n` profiles starting at `first`, numbered so the order shows.
QVariantMap page(int first, int n) {
    // Ids are padded to three digits, so page(25, 26) runs from m025 to m050.
    QVariantList infos;
    for (int i = first; i < first + n; ++i)
        infos << QVariantMap{
            {QStringLiteral("profile"),
             QVariantMap{{QStringLiteral("yavId"), QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'))},
                         {QStringLiteral("nickname"), QStringLiteral("Член %1").arg(i)}}}};
    return {{QStringLiteral("response"),
             QVariantMap{{QStringLiteral("statusCode"), 200},
                         {QStringLiteral("data"),
                          QVariantMap{{QStringLiteral("results"),
                                       QVariantMap{{QStringLiteral("infoArray"), infos}}}}}}}};
}

class Directory : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook and the service's session outlive this fixture, so TearDown resets both;
        // otherwise the next test would inherit them.
        uikit::SessionHooks::shared().isNetworkUp = [] { return true; };
        MDirSearchService::setSession(session);
        screen.loadViewIfNeeded();
    }
    void TearDown() override {
        MDirSearchService::setSession(nullptr);
        uikit::SessionHooks::shared().isNetworkUp = {};
    }
    void post(const QVariantMap& reply) {
        platform::NotificationCenter::instance().post(kSearchMemberDirNotification, nullptr, reply);
    }
    // Declared before the screen, so it is in place when the screen is built and is destroyed
    // after it.
    platform::ui::InstantAnimations instant;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    SearchUvoDirectoryViewController screen;
};

} // namespace

TEST_F(Directory, PagesOfTwentyFiveInServerOrder) {
    screen.searchBar()->setText(QStringLiteral("член"));
    screen.search(true);
    // A page shows 25 members but 26 are asked for: the extra one tells that another page exists.
    EXPECT_EQ(session->searches, QStringList{QStringLiteral("член/26/0")});
    EXPECT_TRUE(screen.isWaiting());
    post(page(0, 26));
    EXPECT_FALSE(screen.isWaiting());
    ASSERT_TRUE(screen.hasMoreRow());
    // 25 members plus the more row, whose index 25 is the one selected below.
    EXPECT_EQ(screen.numberOfRows(*screen.resultsTable(), 0), 26);
    EXPECT_EQ(screen.results().first()->uid(), QStringLiteral("m000"));

    screen.didSelectRow(*screen.resultsTable(), platform::ui::IndexPath{0, 25});
    EXPECT_EQ(session->searches.last(), QStringLiteral("член/26/25"));
    post(page(25, 26));
    // The second answer starts at m025, which the first one also held, so the total is 25 + 26 =
    // 51 and not 52.
    EXPECT_EQ(screen.results().size(), 51);
    EXPECT_TRUE(screen.hasMoreRow());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(screen.results()[i]->uid(), QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'))) << i;

    // A short last page: no more row.
    screen.didSelectRow(*screen.resultsTable(), platform::ui::IndexPath{0, 50});
    post(page(50, 3));
    // 50 members from two pages plus these 3; fewer than 26 came back, so nothing further is
    // offered.
    EXPECT_EQ(screen.results().size(), 53);
    EXPECT_FALSE(screen.hasMoreRow());

    screen.textChanged(QString());
    EXPECT_TRUE(screen.results().isEmpty());
    // The screen is never shown here, so isVisible would be false anyway; isVisibleTo tells
    // whether the table itself was hidden.
    EXPECT_FALSE(screen.resultsTable()->isVisibleTo(&screen));
}

TEST_F(Directory, AUvoNumberIsAskedForAsOneMemberAndErrorsEndTheWait) {
    screen.searchBar()->setText(QStringLiteral("12345"));
    screen.search(true);
    EXPECT_EQ(session->members, QStringList{QStringLiteral("12345")});
    EXPECT_TRUE(session->searches.isEmpty());
    // The accepted number is 2^31 - 2; four digits or a leading zero are refused.
    EXPECT_TRUE(MDirSearchService::isValidUVOScreenName(QStringLiteral("2147483646")));
    EXPECT_FALSE(MDirSearchService::isValidUVOScreenName(QStringLiteral("9999")));
    EXPECT_FALSE(MDirSearchService::isValidUVOScreenName(QStringLiteral("012345")));

    screen.searchBar()->setText(QStringLiteral("x"));
    screen.search(true);
    post({{QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 500}}}});
    EXPECT_FALSE(screen.isWaiting());
    screen.search(true);
    post(
        {{QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 200}}}}); // no results level
    EXPECT_FALSE(screen.isWaiting());
    EXPECT_TRUE(screen.results().isEmpty());
}

TEST_F(Directory, ASearchWithNoDirectoryToAskOrAFailedOneSaysSo) {
    // No UVO session: nothing can be asked, and the screen says so instead of doing nothing.
    MDirSearchService::setSession(nullptr);
    screen.searchBar()->setText(QStringLiteral("Мария"));
    screen.search(true);
    EXPECT_FALSE(screen.isWaiting());
    ASSERT_NE(screen.notice(), nullptr);
    EXPECT_EQ(screen.notice()->title(), QStringLiteral("Каталог UVO недоступен"));
    // Closed so that the notice checked at the end cannot be this one.
    screen.notice()->dismiss(0, false);

    // A failed answer ends the wait with a message.
    MDirSearchService::setSession(session);
    // The search bar still holds the text, so the same search now reaches a session.
    screen.search(true);
    post({{QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 500}}}});
    EXPECT_FALSE(screen.isWaiting());
    ASSERT_NE(screen.notice(), nullptr);
    EXPECT_EQ(screen.notice()->title(), QStringLiteral("Поиск не удался"));
}
