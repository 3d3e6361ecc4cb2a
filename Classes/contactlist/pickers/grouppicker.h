// The choice of the group a contact of the web IM account is filed in: a grouped table of the account's
// writeable groups and one more row, "New Group", which opens a small screen for the new group's name.
// The picker reports the chosen name to its delegate; nothing is created on the server here. The
// account's groups come through a source the app sets. Main thread.
#pragma once

#include "Classes/uikit/screens/uvoscreens.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace platform::ui {
class BarItem;
}

class GroupPickerDelegate {
public:
    virtual ~GroupPickerDelegate() = default;
    virtual void setGroupName(const QString& name) = 0;
    virtual void onSave() {}
};

// The new group's name. Save stays off until a name is typed; a name never begins with a blank.
class NewGroupController : public uikit::UVOViewController {
    Q_OBJECT
public:
    explicit NewGroupController(const QString& groupName = {});
    GroupPickerDelegate* delegate() const { return delegate_; }
    void setDelegate(GroupPickerDelegate* delegate) { delegate_ = delegate; }
    QLineEdit* statusMessage() const { return field_; }
    platform::ui::BarItem* saveButton() const { return save_; }
    QString groupName() const { return groupName_; }

    // Whether an edit of `replacement` into a text of `length` characters is taken; updates Save.
    bool shouldChangeText(int length, const QString& replacement);
    void onSave();
    void onCancel();

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void close();
    GroupPickerDelegate* delegate_ = nullptr;
    QString groupName_;
    QLineEdit* field_ = nullptr;
    platform::ui::BarItem* save_ = nullptr;
    QString lastText_;
};

class AddBuddyGroupController : public platform::ui::Screen,
                                public platform::ui::TableDataSource,
                                public platform::ui::TableDelegate,
                                public GroupPickerDelegate {
    Q_OBJECT
public:
    // The web IM account's groups ("name", "writeable"), in the account's order.
    using GroupsSource = std::function<QList<QVariantMap>()>;
    static void setGroupsSource(GroupsSource source);

    AddBuddyGroupController();
    // Reports the chosen name to the delegate when it differs from the contact's group.
    ~AddBuddyGroupController() override;

    GroupPickerDelegate* delegate() const { return delegate_; }
    void setDelegate(GroupPickerDelegate* delegate) { delegate_ = delegate; }
    // The contact's buddy dictionary; its "group" is the contact's current group.
    QVariantMap buddy() const { return buddy_; }
    void setBuddy(const QVariantMap& buddy) { buddy_ = buddy; }
    // The new group's name (section 1), or the chosen group's.
    QString groupName() const;
    void setGroupName(const QString& name) override;
    bool showSaveButton() const { return showSave_; }
    void setShowSaveButton(bool show);
    void onSave() override;

    QList<QVariantMap> validGroups() const { return groups_; }
    std::optional<platform::ui::IndexPath> selectedGroup() const { return selected_; }
    platform::ui::TableView* tableView() const { return table_; }
    NewGroupController* newGroupScreen() const { return newGroup_; }
    // The name the picker answers with.
    QString chosenName() const;

    int numberOfSections(platform::ui::TableView&) const override { return 2; }
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

    void viewWillAppear(bool animated) override;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void chooseWanted(const QString& wanted, Qt::CaseSensitivity cs);

    GroupPickerDelegate* delegate_ = nullptr;
    QVariantMap buddy_;
    QString groupName_;
    QString statusText_;
    bool showSave_ = true;
    QList<QVariantMap> groups_;
    std::optional<platform::ui::IndexPath> selected_;
    platform::ui::TableView* table_ = nullptr;
    QPointer<NewGroupController> newGroup_;
};
