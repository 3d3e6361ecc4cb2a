// What the people-search screens share: the tests of a typed key, the merge of both networks' answers,
// the row of a found person with its add button (a tap widens it to show "Add", a second tap adds), and
// the table that lists found people, adds them through the add-contact dialog, ticks those whose
// addition the network acknowledged, and opens a tapped person's card or chat once the account has a
// contact for the person. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contacts/buddy.h"
#include "platform/ui/tableview.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

class QPushButton;

namespace platform::ui {
class Screen;
}

namespace profiles {

class AddContactController;

// Not empty and only ASCII digits.
bool isUin(const QString& text);
// Not empty, an "@" and a "." neither of which comes first, the last "." after the last "@".
bool isEmail(const QString& text);
// A UVO login as typed: an ASCII letter first, then ASCII letters, digits, ".", "_" or "-".
bool isLogin(const QString& text);
// Every KVIM result, then each UVO result whose uid is neither among them nor their gateway form
// ("uid@uin.uvo").
QList<BuddyPtr> mergeSearchResults(const QList<BuddyPtr>& kvim, const QList<BuddyPtr>& uvo);
// The first connected account of the network ("kvim" or "uvo"), in the accounts' order.
AccountPtr connectedAccount(const QString& service);

class KVAddContactCell : public KVContactCell {
    Q_OBJECT
public:
    enum class ButtonState { Compact, Widened, Added };
    explicit KVAddContactCell(const QString& reuseIdentifier = QStringLiteral("SearchCell"));
    QPushButton* actionButton() const { return button_; }
    ButtonState buttonState() const { return state_; }
    void setButtonState(ButtonState state, const QString& addTitle);

Q_SIGNALS:
    void actionButtonInvoked(KVAddContactCell* cell);

protected:
    void layoutContent() override;

private:
    QPushButton* button_;
    ButtonState state_ = ButtonState::Compact;
};

class FoundPeopleTable : public QObject,
                         public platform::ui::TableDataSource,
                         public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // What a tapped row opens once the account has the person's contact.
    enum class Opens { Card, Chat };
    FoundPeopleTable(platform::ui::Screen* screen, Opens opens, const QString& addTitleKey);
    ~FoundPeopleTable() override;

    void setBuddies(const QList<BuddyPtr>& buddies);
    QList<BuddyPtr> buddies() const { return buddies_; }
    void attach(platform::ui::TableView* table);
    platform::ui::TableView* table() const { return table_; }
    bool isAdded(const QString& uid) const { return added_.contains(uid); }
    std::optional<int> widenedRow() const { return widened_; }
    AddContactController* addController() const { return add_; }
    // Shows the secondary line as gender, age, zodiac and place instead of the uid.
    void setDetailLine(bool details) { details_ = details; }
    // Swiping a row offers Delete (the requests list).
    std::function<void(const BuddyPtr&)> onDelete;
    // Each tap of an add button, widening (1) or adding (2).
    std::function<void(int step)> onAddTap;

    void actionButtonInvokedInRow(int row);
    void openRow(int row);
    void collapse();

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didScroll(platform::ui::TableView& table) override;
    bool canEditRow(platform::ui::TableView& table, platform::ui::IndexPath index) const override;
    void commitEditing(platform::ui::TableView& table, platform::ui::EditingStyle style,
                       platform::ui::IndexPath index) override;
    platform::ui::EditingStyle editingStyleForRow(platform::ui::TableView& table,
                                                  platform::ui::IndexPath index) override;

private:
    void onBuddyAdded(const QVariantMap& info);
    void onContactCreated(const QVariantMap& info);
    void onAvatar(const QString& key);
    QString detailLine(const Buddy& buddy) const;

    QPointer<platform::ui::Screen> screen_;
    Opens opens_;
    QString addTitleKey_;
    bool details_ = false;
    QPointer<platform::ui::TableView> table_;
    QList<BuddyPtr> buddies_;
    QSet<QString> added_;
    std::optional<int> widened_;
    AddContactController* add_ = nullptr;
    QString selectedUid_;
    std::weak_ptr<OBJCIM_Profile> selectedProfile_;
};

} // namespace profiles
