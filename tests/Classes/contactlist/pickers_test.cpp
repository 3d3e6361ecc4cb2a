// The group picker with its new-group screen, and the sort setting screen.
#include "Classes/contactlist/pickers/grouppicker.h"
#include "Classes/contactlist/pickers/sortbuddylist.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/baritem.h"
#include "platform/ui/tablecell.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ui::IndexPath;

namespace {

// Keeps the names in call order, so a test can check the values and also that no extra answer
// came.
struct Recorder : GroupPickerDelegate {
    void setGroupName(const QString& name) override { names << name; }
    QStringList names;
};

QVariantMap group(const char* name, bool writeable = true) {
    return {{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("writeable"), writeable}};
}

class Pickers : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        platform::UserDefaults::resetStandard();
        // The lambda reads the fixture's list when it is called, so a test that clears `groups`
        // changes what a controller built afterwards sees.
        AddBuddyGroupController::setGroupsSource([this] { return groups; });
    }
    void TearDown() override {
        // The source is static and holds `this`, so it must be replaced before the fixture is
        // destroyed.
        AddBuddyGroupController::setGroupsSource({});
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }
    QTemporaryDir dir;
    // Two of the four are writeable, so after filtering "Друзья" is row 0 and "Работа" is row 1;
    // the index paths in the test count that shorter list.
    QList<QVariantMap> groups = {group("smart", false), group("Друзья"), group("Online", false),
                                 group("Работа")};
};

} // namespace

TEST_F(Pickers, GroupPickerListsWriteableGroupsAndChecksTheContactsOwn) {
    Recorder recorder;
    {
        // The recorder is declared outside this block so that it outlives the picker. No
        // disappearing call is made here: the answer must have arrived once the picker is
        // destroyed.
        AddBuddyGroupController picker;
        picker.setDelegate(&recorder);
        picker.setBuddy({{QStringLiteral("group"), QStringLiteral("работа")}});
        picker.loadViewIfNeeded();
        picker.viewWillAppear(false);
        ASSERT_EQ(picker.validGroups().size(), 2);
        // Same name in other letter case: that group's own row, and no new-group text.
        EXPECT_EQ(picker.selectedGroup(), (IndexPath{0, 1}));
        EXPECT_EQ(picker.groupName(), QString());
        EXPECT_EQ(picker.cellForRow(*picker.tableView(), IndexPath{0, 1})->accessory(),
                  platform::ui::CellAccessory::Checkmark);
        picker.didSelectRow(*picker.tableView(), IndexPath{0, 0});
    }
    // Leaving answers the chosen group, since it differs from the contact's.
    EXPECT_EQ(recorder.names, QStringList{QStringLiteral("Друзья")});

    // Without any group (no web IM account) only "New Group" is offered, and leaving is safe.
    groups.clear();
    AddBuddyGroupController empty;
    empty.loadViewIfNeeded();
    empty.viewWillAppear(false);
    EXPECT_EQ(empty.numberOfRows(*empty.tableView(), 0), 0);
    // Section 0 holds the groups and section 1 the single "New Group" row, which is where the
    // selection falls when section 0 is empty.
    EXPECT_EQ(empty.selectedGroup(), (IndexPath{1, 0}));
    EXPECT_EQ(empty.chosenName(), QString());
    // The new group's row: its label at the left, the name given for it at the right.
    empty.setGroupName(QStringLiteral("Семья"));
    auto* row = qobject_cast<uikit::UICell*>(empty.cellForRow(*empty.tableView(), IndexPath{1, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->nameLabel()->text(), uikit::loc(QStringLiteral("New Group")));
    auto* name = qobject_cast<QLabel*>(row->view());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Семья"));
    EXPECT_EQ(row->accessory(), platform::ui::CellAccessory::Checkmark);
}

TEST_F(Pickers, NewGroupNameRulesAndCancel) {
    Recorder recorder;
    NewGroupController screen(QStringLiteral("Старая"));
    screen.setDelegate(&recorder);
    screen.loadViewIfNeeded();
    EXPECT_FALSE(screen.saveButton()->isEnabled());
    // At length 0 a blank or a tab is refused, so a name cannot start with one.
    EXPECT_FALSE(screen.shouldChangeText(0, QStringLiteral(" ")));
    EXPECT_FALSE(screen.shouldChangeText(0, QStringLiteral("\t")));
    EXPECT_TRUE(screen.shouldChangeText(0, QStringLiteral("a")));
    EXPECT_TRUE(screen.saveButton()->isEnabled());
    // The first argument is the length before the change and an empty string means a deletion: 2 -
    // 1 leaves one character and Save stays on, while 1 - 1 leaves none and Save goes off.
    EXPECT_TRUE(screen.shouldChangeText(2, QString())); // "ab" -> "a"
    EXPECT_TRUE(screen.saveButton()->isEnabled());
    EXPECT_TRUE(screen.shouldChangeText(1, QString())); // "a" -> ""
    EXPECT_FALSE(screen.saveButton()->isEnabled());
    // Cancelling is not silent: the delegate gets back the name the screen was built with.
    screen.onCancel();
    EXPECT_EQ(recorder.names, QStringList{QStringLiteral("Старая")});
    screen.statusMessage()->setText(QStringLiteral("Новая"));
    screen.onSave();
    EXPECT_EQ(recorder.names.last(), QStringLiteral("Новая"));
}

TEST_F(Pickers, SortChoiceIsStoredWhenTheScreenGoes) {
    SortBuddyListViewController screen;
    screen.loadViewIfNeeded();
    screen.viewWillAppear(false);
    // SetUp cleared the defaults, so row 1 is the choice when nothing is stored.
    EXPECT_EQ(screen.cellForRow(*screen.tableView(), IndexPath{0, 1})->accessory(),
              platform::ui::CellAccessory::Checkmark);
    screen.didSelectRow(*screen.tableView(), IndexPath{0, 0});
    // A tap changes only the screen's own state. The key is written in viewWillDisappear, where
    // row 0 becomes true.
    EXPECT_FALSE(platform::UserDefaults::standard().boolean(kSortListKey));
    screen.viewWillDisappear(false);
    EXPECT_TRUE(platform::UserDefaults::standard().boolean(kSortListKey));
    // With no text the width is 24. Text adds a width that depends on the font, so the next check
    // only compares.
    EXPECT_EQ(SortBuddyListViewController::calcButtonWidthForText({}), 24);
    EXPECT_GT(SortBuddyListViewController::calcButtonWidthForText(QStringLiteral("Назад")), 24);
}
