// The compact card of one person, a contact or not: a cover with the userpic, name, place, age and sign,
// two big buttons (add, chat) and the person's nickname, mail addresses and phones. Add opens the
// add-contact dialog; chat makes sure the account has a contact for the person and opens the chat with
// it. Main thread.
#pragma once

#include "Classes/contacts/buddy.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QVariantMap>

class QAbstractButton;

namespace profiles {

class AddContactController;
class KVCoverPhotoTitle;

class AnketaViewController : public platform::ui::Screen,
                             public platform::ui::TableDataSource,
                             public platform::ui::TableDelegate {
    Q_OBJECT
public:
    explicit AnketaViewController(const BuddyPtr& buddy);
    ~AnketaViewController() override;

    BuddyPtr buddy() const { return buddy_; }
    KVCoverPhotoTitle* coverTitle() const { return cover_; }
    platform::ui::TableView* tableView() const { return table_; }
    // The data rows, each {"label", "value"}, built once.
    const QList<QVariantMap>& anketaData();
    AddContactController* addContactController() const { return add_; }
    QAbstractButton* addButton() const { return addButton_; }
    QAbstractButton* chatButton() const { return chatButton_; }

    void add();
    void chat();
    void onContactCreated(const QVariantMap& info);
    void loadCoverPhoto();

    int numberOfSections(platform::ui::TableView&) const override { return 2; }
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    bool shouldRotateTo(platform::ui::Orientation orientation) const override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    platform::ui::TableCell* actionCell();

    BuddyPtr buddy_;
    KVCoverPhotoTitle* cover_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    platform::ui::TableCell* actionCell_ = nullptr;
    QAbstractButton* addButton_ = nullptr;
    QAbstractButton* chatButton_ = nullptr;
    std::optional<QList<QVariantMap>> data_;
    AddContactController* add_ = nullptr;
};

} // namespace profiles
