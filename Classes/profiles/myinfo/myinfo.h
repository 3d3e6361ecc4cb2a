// The profile tab, the user's own corner: the switch that sets every account online, invisible or
// offline at once; the KVIM mailboxes with their unread letters, opened as web mail signed in through
// the web-session cookie; the accounts of both networks with picture, login, status and a status button,
// and a row to add one; the settings; the about screen, feedback and the maker's other apps. The tab's
// icon and title follow the accounts' global status, and its badge counts the letters that arrived
// since the user last left the tab. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/screens/globalstatusswitch.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/foundation/clock.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>

class QPushButton;

namespace accounts {
class MPopCookieRequest;
}

namespace profiles {

// An account row: picture, login, status text and the status button (a spinner while connecting).
class ProfileTableCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 65;
    explicit ProfileTableCell(QWidget* parent = nullptr);
    static int defaultHeight() { return kDefaultHeight; }

    void setStatusIcon(const QImage& icon);
    bool isConnecting() const { return connecting_; }
    void setIsConnecting(bool connecting);
    QPushButton* statusButton() const { return statusButton_; }
    std::weak_ptr<OBJCIM_Profile> account;

Q_SIGNALS:
    void statusIconTapped(profiles::ProfileTableCell* cell);

protected:
    void layoutContent() override;

private:
    QPushButton* statusButton_;
    QWidget* spinner_ = nullptr;
    bool connecting_ = false;
};

class MyInfoViewController : public uikit::BaseViewController,
                             public platform::ui::TableDataSource,
                             public platform::ui::TableDelegate {
    Q_OBJECT
public:
    enum Section { StatusSection, MailSection, ProfilesSection, SettingsSection, AboutSection, SectionCount };
    static constexpr int kMailRowHeight = 54;
    static constexpr int kSessionKeyWaitMs = 2000;
    // Posted (sender: the account) when an account's picture is ready; userInfo "image".
    static inline const QString kProfilePhotoDownloaded =
        QStringLiteral("kNotificationProfilePhotoDownloaded");

    MyInfoViewController();
    ~MyInfoViewController() override;
    // The last profile tab made.
    static MyInfoViewController* shared();
    // Who makes the feedback screen; without one its row is left out.
    static void setFeedbackScreenFactory(std::function<platform::ui::Screen*()> factory);
    // Who make the settings screen and the about screen (the app's, above this tab); without one the
    // row opens nothing.
    static void setSettingsScreenFactory(std::function<platform::ui::Screen*()> factory);
    static void setAboutScreenFactory(std::function<platform::ui::Screen*()> factory);

    // The cached picture of an account; on a miss it is fetched and a placeholder returned meanwhile.
    static QImage photoForProfile(const AccountPtr& account);
    static void forgetPhotos();

    // 0 online, 1 invisible, 2 offline, from all accounts; also sets the switch and the tab item.
    int calcGlobalStatus();
    static int globalStatusOf(const QList<int>& accountStatuses);
    void updateUnseenCounts();
    // The tab badge for mailboxes (login, unread letters) against the counts already seen; a mailbox
    // seen for the first time adds nothing and has its count stored as seen.
    struct Mailbox {
        QString login;
        int unread = 0;
    };
    static QString unseenBadge(QHash<QString, int>& seen, const QList<Mailbox>& mailboxes);
    void resetUnseenCounts();
    // New letters of a mailbox beyond those already seen.
    int newLetters(const AccountPtr& account) const;
    QString tabBadge() const { return tabBadge_; }
    static QString badgeForTotal(int total);
    void performReloadData();

    // Mail. With the maker's mail program on the desktop (a program that takes "korvelmail:" links), a
    // mailbox opens there and nothing goes to the web mail.
    static bool isKorvelMailAppInstalled();
    // The micropost editor's done: a text that is not empty is posted by the last account (a UVO
    // account posts nothing) and the editor closes; an empty one changes nothing.
    void modalTextInputControllerDoneWithText(platform::ui::Screen* input, const QString& text);
    // A cover's capture button: the "Set photo" sheet ("Capture photo" with a camera, "Choose from
    // Library"); the photo taken or chosen is not kept.
    void coverPhotoCaptureButtonTapped();
    // Tests: whether the program is there, and where its link goes (empty functions: the desktop's).
    static void setMailApp(std::function<bool()> installed, std::function<void(const QUrl&)> open);
    void openMailbox(const AccountPtr& account);
    QUrl messageListUrl() const;
    // The web mail's message list in the in-app browser; from any thread (another one waits for it).
    void openMailListPage();
    // A page of the web mail pushed in the in-app browser, its toolbar shown and its "Mpop" cookie
    // removed after use; a wait for a session key ends.
    void openMailWebViewWithURLString(const QString& address);
    // The page of the maker's mail program, opened by the desktop ("MailPromo"/"Download" logged).
    void openMailAppInAppStore();
    static QUrl mailAppStorePage();
    bool isWaitingForSessionKey() const { return keyTimer_.isPending(); }

    GlobalStatusMetaSwitcher* metaStatusSwitcher() const { return switcher_; }
    platform::ui::TableView* tableView() const { return table_; }

    // Table
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

Q_SIGNALS:
    // The web mail page is about to open (tests).
    void mailPageOpened(const QUrl& url, const QString& cookie);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    static void openExternally(const QUrl& link);
    void configureCell(ProfileTableCell* cell, const AccountPtr& account);
    void reconfigure(const OBJCIM_Profile* account);
    void showAddAccountSheet();
    void openStatusPicker(const AccountPtr& account);
    void onSessionKey(const QString& key, const AccountPtr& account);
    void sessionKeyTimedOut();
    void openMsgList(const QString& cookie, const QString& link);
    void push(platform::ui::Screen* screen, bool hideTabBar = true);
    void setTabItem(int globalStatus);
    QList<AccountPtr> accounts() const;
    QList<AccountPtr> mailAccounts() const;

    GlobalStatusMetaSwitcher* switcher_ = nullptr;
    platform::ui::TableCell* statusCell_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    QHash<QString, int> seenMailCounts_;
    std::weak_ptr<OBJCIM_Profile> currentMailProfile_;
    unsigned keyRequest_ = 0;
    platform::ScopedDelayedCall keyTimer_;
    QString swaLink_;
    std::unique_ptr<accounts::MPopCookieRequest> cookieRequest_;
    QString tabBadge_;
};

} // namespace profiles
