// The card of one contact of one account: the cover with the contact's photo, name, city and birthday,
// the micropost (KVIM), the status, a bar of actions (add to the list, write, call) and the
// questionnaire rows (names, gender, phone numbers, e-mail, group). A KVIM account's contacts get the
// KVIM card, a UVO account's the UVO card; a gateway contact of the other network gets that network's
// card. A number row dials, the group row moves the contact to another group, the micropost row answers
// the micropost and a tap on a KVIM contact's photo opens the contact's page on the social network.
// Peers' texts are shown as plain text. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/group.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <functional>

class QAbstractButton;

namespace uikit {
class KVModalTextInputController;
class KVPickerCell;
class KVPickerView;
class StyledButton;
} // namespace uikit

namespace profiles {

class AddContactController;
class KVCoverPhotoTitle;

// The buttons under the status: add, write and (KVIM) call; 50 points high.
class ProfileActionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;
    explicit ProfileActionBar(bool withCall, QWidget* parent = nullptr);
    bool showAddButton() const { return showAdd_; }
    void setShowAddButton(bool show);
    bool showCallButton() const { return showCall_; }
    void setShowCallButton(bool show);
    QAbstractButton* addButton() const;
    QAbstractButton* chatButton() const;
    QAbstractButton* callButton() const;

Q_SIGNALS:
    void addTapped();
    void chatTapped();
    void callTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    bool withCall_;
    bool showAdd_ = false;
    bool showCall_ = false;
    uikit::StyledButton* add_;
    uikit::StyledButton* chat_;
    uikit::StyledButton* call_ = nullptr;
};

// Where the person lives: the questionnaire's city, else the directory's place text, else the home city.
QString placeStringForBuddy(const Buddy& buddy);

class ProfileInfoViewController : public uikit::BaseViewController,
                                  public platform::ui::TableDataSource,
                                  public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // One questionnaire row.
    struct Row {
        QString key;   // the title, localised
        QString value; // what is shown
        QString id;    // "phone": dials; "group": opens the group picker; empty: no action
        bool selectable = false;
        bool disclosure = false;
    };

    // The card of a contact; null without a contact or for an account of no known network.
    static ProfileInfoViewController* viewControllerForBuddy(const BuddyPtr& buddy);
    // What the card opens in other areas: a conversation screen, and a call (no call button without it).
    static void setChatScreenFactory(std::function<platform::ui::Screen*(const BuddyPtr&)> factory);
    static void setCallHandler(std::function<void(const BuddyPtr&)> handler);
    // A new conversation screen of the contact; null without the factory.
    static platform::ui::Screen* chatScreenFor(const BuddyPtr& buddy);
    // Only digits and one leading "+" reach the dialler; empty when nothing is left.
    static QString dialableNumber(const QString& value);

    BuddyPtr buddy() const { return buddy_; }
    bool isKvimCard() const { return kvimCard_; }
    bool calledFromChat() const { return calledFromChat_; }
    void setCalledFromChat(bool fromChat) { calledFromChat_ = fromChat; }

    // The rows, built anew from the contact.
    virtual QList<Row> buildInfoData() const = 0;
    QList<Row> infoData() const { return infoData_; }
    KVCoverPhotoTitle* coverTitle() const { return cover_; }
    platform::ui::TableView* tableView() const { return table_; }
    ProfileActionBar* actionBar() const { return bar_; }
    // Whether the bar offers adding the person (they are not in the list).
    bool offersAdd() const { return showAdd_; }
    AddContactController* addController() const { return add_; }
    uikit::KVPickerView* groupPicker() const { return picker_; }
    platform::ui::TableCell* groupCell() const { return groupCell_; }
    uikit::KVModalTextInputController* micropostEditor() const { return editor_; }

    void doAdd();
    void doCall();
    void doType();
    // The micropost answer: the post first, then the editor of the answer.
    void startMicropostAnswer();
    void openGroupPicker();
    void onPickerDone();
    void onPickerCancel();

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    ProfileInfoViewController(const BuddyPtr& buddy, bool kvimCard);
    enum class Section { Micropost, Status, Buttons, Info };
    virtual QList<Section> sections() const = 0;
    virtual void updateCover();
    virtual bool hasCall() const { return false; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reload();
    Row groupRow() const;
    // Name, city and birth date of the cover from the questionnaire.
    QString coverName() const;
    QString coverCity() const;

    BuddyPtr buddy_;

private:
    void loadCoverTitlePhoto();
    void hideGroupPicker();
    // Fills the group picker with the account's groups, the contact's own one chosen.
    bool prepareGroupPicker();
    void sendMicropostAnswer(const QString& text);
    void openZelvoPage();
    void onContactCreated(const QVariantMap& info);
    void updateActionButtons();

    bool kvimCard_;
    bool calledFromChat_ = false;
    bool waitingForChat_ = false;
    QList<Row> infoData_;
    KVCoverPhotoTitle* cover_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    QPointer<ProfileActionBar> bar_;
    bool hasBar_ = false;
    bool showAdd_ = false;
    bool showCall_ = false;
    AddContactController* add_ = nullptr;
    uikit::KVPickerView* picker_ = nullptr;
    QPointer<uikit::KVPickerCell> groupCell_;
    QPointer<uikit::KVModalTextInputController> editor_;
    QDateTime lastPostTime_;
};

class KVIMProfileViewController : public ProfileInfoViewController {
    Q_OBJECT
public:
    explicit KVIMProfileViewController(const BuddyPtr& buddy);
    QList<Row> buildInfoData() const override;

protected:
    QList<Section> sections() const override;
    bool hasCall() const override { return true; }
};

class UVOProfileViewController : public ProfileInfoViewController {
    Q_OBJECT
public:
    explicit UVOProfileViewController(const BuddyPtr& buddy);
    QList<Row> buildInfoData() const override;

protected:
    QList<Section> sections() const override;
    void updateCover() override;
};

} // namespace profiles
