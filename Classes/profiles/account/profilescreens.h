// The screen of one of the user's own accounts, opened from the profile tab: the cover with the
// account's name and picture behind a table of its statuses, its mood, its login data and, for KVIM,
// its micropost; and the button that deletes the account. Deleting logs the account out and removes it
// with its password at once; after the last one the new-user screens return. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/profiles/account/writeblogcell.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QPointer>

#include <QAbstractButton>

namespace profiles {

class KVCoverPhotoTitle;

class ProfileViewController : public uikit::BaseViewController,
                              public platform::ui::TableDataSource,
                              public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kDeleteContainerHeight = 92;
    static constexpr int kMicropostLength = 500;
    static constexpr int kWelcomeSlideMs = 250;
    static constexpr int kWriteTailOffset = 150;

    // A KVIM or UVO account's screen; null for anything else.
    static ProfileViewController* viewControllerForProfile(const AccountPtr& account);
    explicit ProfileViewController(const AccountPtr& account);
    ~ProfileViewController() override;

    AccountPtr profile() const { return profile_.lock(); }
    KVCoverPhotoTitle* coverTitle() const { return cover_; }
    // The micropost row of a KVIM account; none for UVO.
    WriteBlogTableCell* writeCell() const { return writeCell_; }
    platform::ui::TableView* tableView() const { return table_; }
    QAbstractButton* deleteButton() const { return deleteButton_; }

    // The account's autoconnect setting. Neither account screen shows it in a row; a change stores it
    // with the account and sends the push token to every account again.
    uikit::KVSwitcher* autoconSwitcher() const { return autoconSwitcher_; }
    void doSwitchAutoconnect();

    // The cover's capture button: with a camera, the "Camera source" sheet; without one, the Pictures
    // folder at once. The photo is not kept: the account's picture is not changed here.
    void coverPhotoCaptureButtonTapped();
    // 1: the camera, 0: the Pictures folder.
    void presentImagePickerWithSourceType(int sourceType);

    // Asks to confirm, then deletes once the core's protocol and avatar threads have run what they
    // already hold.
    void doDeleteProfile();
    void performDeleteProfile();

    // Rows
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    enum class Row { Micropost, Status, ExtStatus, LoginData, Delete };
    Row sectionKind(int section) const;
    void openMicropostEditor();
    void openZelvoPage();
    void deleteBehindTheCoreThreads();
    static void showNewUserScreens(platform::ui::NavigationStack* stack);

    std::weak_ptr<OBJCIM_Profile> profile_;
    bool kvim_ = false;
    KVCoverPhotoTitle* cover_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    QPointer<QAbstractButton> deleteButton_;
    QPointer<WriteBlogTableCell> writeCell_;
    QPointer<uikit::KVSwitcher> autoconSwitcher_;
};

} // namespace profiles
