// The contact-list model over real contacts of a merged list: its filters and search predicates, the
// single-row refresh of a presence change, and the online counts of its sections.
#include "Classes/contactlist/listmodel/buddylistcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "platform/foundation/notificationcenter.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Runs a contact-list model over a merged list of three contacts and records what it reports to
// its delegate. Changes come in through the model's setters, posted notifications or a contact's
// own presence change. A recalculation ends later, so a test makes a change, waits with settle and
// then reads the names. The recorder takes over each whole list with setList, and keeps reports
// that carry only differences as row refreshes.
class Recorder : public ListControllerDelegate {
public:
    void listControllerUpdated(ListController& c, const ListUpdateInfo* info) override {
        if (info && !info->list && info->diffs)
            singleRows << info->diffs->sectionsToUpdate;
        if (info && info->list)
            c.setList(*info->list);
        // Counts reports with a null info too, so an unchanged number shows that nothing at all
        // was reported.
        ++updates;
    }
    QList<SectionUpdate> singleRows;
    int updates = 0;
};

class BuddyModel : public ::testing::Test {
protected:
    // The names go in unsorted, and buddies keeps that order: buddies[0] is Вера, although she
    // ends up in the last row of the list.
    void SetUp() override {
        for (const char* name : {"Вера", "Анна", "Борис"}) {
            auto b = std::make_shared<Buddy>(QString::fromUtf8(name).toLower(), IMContactHandle());
            b->updateInfo({{QStringLiteral("friendly"), QString::fromUtf8(name)}});
            buddies << b;
        }
        composite.addBuddies(buddies);
        model = std::make_unique<BuddyListController>(&composite);
        // Attached before the wait, because it is the recorder that takes over the first list.
        model->setDelegate(&recorder);
        settle();
    }
    void settle() {
        ASSERT_TRUE(tivra::test::waitUntil([&] { return !model->isRecalculating(); }));
    }
    QStringList names() const {
        QStringList out;
        for (const SectionInfo& s : model->list())
            for (const ListObjectPtr& o : s.collection)
                out << BuddyListController::buddyAt(o)->displayName();
        return out;
    }
    QStringList formats() const {
        QStringList out;
        for (const FilterPredicate& p : model->filterPredicates())
            out << p.format;
        return out;
    }

    CompositeBuddyList composite;
    QList<BuddyPtr> buddies;
    Recorder recorder;
    // Declared last and so destroyed first, while the merged list and the recorder it points to
    // still exist.
    std::unique_ptr<BuddyListController> model;
};

} // namespace

TEST_F(BuddyModel, SortedByRankThenNameAndFollowsTheMergedList) {
    EXPECT_EQ(names(), (QStringList{"Анна", "Борис", "Вера"}));
    auto gleb = std::make_shared<Buddy>(QStringLiteral("gleb"), IMContactHandle());
    gleb->updateInfo({{QStringLiteral("friendly"), QStringLiteral("Глеб")}});
    composite.addBuddies({gleb});
    platform::NotificationCenter::instance().post(QStringLiteral("KVNotification: Composite list changed"));
    // Waits for the fourth name and not for the end of a recalculation, which may not have begun
    // when the wait starts.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return names().size() == 4; }));
    EXPECT_EQ(names().last(), QStringLiteral("Глеб"));
}

TEST_F(BuddyModel, FiltersAndSearchKeysSwapTheirPredicates) {
    model->setSupportsVoiceOnly(true);
    model->setSupportsVoiceOnly(true);
    // Switching the filter on twice must leave one predicate, or switching it off once would not
    // clear it.
    EXPECT_EQ(formats().count(QStringLiteral("supportsVoice == YES")), 1);
    model->setSupportsVoiceOnly(false);

    model->setSearchKey(QStringLiteral("АН"));
    model->setSearchKey(QStringLiteral("АНН"));
    ASSERT_EQ(formats().size(), 1);
    // The quotes are part of the match, so the older key "АН" cannot pass for the new one.
    EXPECT_TRUE(formats().first().contains(QStringLiteral("\"АНН\"")));
    settle();
    // The upper-case key finds "Анна", so the search ignores case.
    EXPECT_EQ(names(), QStringList{QStringLiteral("Анна")});
    model->setSearchKey(QString());
    // Predicates change at once with the setter; only the list itself needs a wait.
    EXPECT_TRUE(formats().isEmpty());

    model->setFilter(BuddyListController::FilterOnline);
    EXPECT_EQ(model->filterPredicate().format, QStringLiteral("isOnline == YES"));
    model->setFilter(BuddyListController::FilterNone);
    EXPECT_TRUE(formats().isEmpty());

    // Search sorting set while there is no key gives no comparison, even once a key comes.
    model->setSearchResultsSorting(true);
    EXPECT_FALSE(model->finalComparator().has_value());
    model->setSearchKey(QStringLiteral("а"));
    EXPECT_FALSE(model->finalComparator().has_value());
    settle();
    // There is no section 5; the count is 0 for an index out of range.
    EXPECT_EQ(model->numberOfOnlinesInSection(5), 0);
}

TEST_F(BuddyModel, APresenceChangeRefreshesOnlyItsRowAndUnlistedContactsAreIgnored) {
    const int before = recorder.updates;
    // The empty info changes no value, so only the notification is at work. The refresh is checked
    // without a turn of the event loop, so it has to be reported during the call.
    buddies[0]->updateInfoAndNotifyPresenceChange({}); // Вера, row 2
    ASSERT_EQ(recorder.singleRows.size(), 1);
    EXPECT_EQ(recorder.singleRows.first().rowsToReload, (QList<platform::ui::IndexPath>{{0, 2}}));
    EXPECT_FALSE(recorder.singleRows.first().sectionIndex.has_value());
    settle();

    // A contact filtered out (here: not in the merged list at all) changes nothing.
    auto stranger = std::make_shared<Buddy>(QStringLiteral("x"), IMContactHandle());
    // Taken after settle, so late reports of the first change are not counted against the
    // stranger.
    const int now = recorder.updates;
    stranger->updateInfoAndNotifyPresenceChange({});
    // Gives a queued report the chance to arrive; without it the unchanged count would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.updates, now);
    EXPECT_FALSE(model->isRecalculating());
    EXPECT_GT(now, before);

    // Unread counts posted without a sender force an update of the whole list.
    model->setForceNextUpdate(false);
    platform::NotificationCenter::instance().post(kUpdateUnreadMessageCountsNotification);
    // Read before the event loop turns, so the request has to be registered during the post
    // itself.
    EXPECT_TRUE(model->isRecalculating());
}
