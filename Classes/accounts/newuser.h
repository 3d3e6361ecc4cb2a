// The screens a user meets while no account exists, or after deleting the last one: the welcome screen
// with its three choices (register a KVIM mailbox, sign in to KVIM, sign in to UVO) behind an optional
// splash animation, the table of the two account types, and the introduce-yourself screen. Main thread.
#pragma once

#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/clock.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace accounts {

class SelectLoginTypeViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    static constexpr int kPictureTop = 105;
    static constexpr int kSplashDelayMs = 500;
    static constexpr int kSplashMoveMs = 1000;
    static constexpr int kSplashFadeMs = 500;
    static constexpr int kButtonHeight = 44;
    static constexpr int kLabelHeight = 36;

    explicit SelectLoginTypeViewController(bool splash = false);

    // Shows the final state at once, with no splash.
    void forceShowControls();
    void hideAllControls();
    void showAllControls();
    // The opacity of the controls group (0 hidden, 1 shown).
    qreal controlsOpacity() const { return controlsOpacity_; }
    bool isSplashRunning() const { return splashRunning_; }

    void onRegister();
    void onKvimLogin();
    void onUvoLogin();

    uikit::StyledButton* registerButton() const { return registerButton_; }
    uikit::StyledButton* loginKvimButton() const { return loginKvimButton_; }
    uikit::StyledButton* loginUVOButton() const { return loginUVOButton_; }
    QLabel* tivraImageView() const { return tivraImageView_; }
    QLabel* logoImageView() const { return logoImageView_; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutControls();
    // The final state: the product picture in place, the controls shown.
    void settle();
    int settledTop() const;
    int splashTop() const;
    void setControlsOpacity(qreal opacity);
    void onSplashAnimate();
    QList<QWidget*> controls() const;

    platform::ScopedDelayedCall splashTimer_;
    bool isSplashScreen_ = false;
    bool splashRunning_ = false;
    bool pictureSettled_ = false;
    qreal controlsOpacity_ = 0;
    int pictureTop_ = kPictureTop;
    QLabel* logoImageView_ = nullptr;
    QLabel* ideaImageView_ = nullptr;
    QLabel* tivraImageView_ = nullptr;
    QLabel* freeCallsLabel_ = nullptr;
    QLabel* alreadyHaveAccountLabel_ = nullptr;
    QWidget* separatorImageView_ = nullptr;
    QLabel* footerImageView_ = nullptr;
    uikit::StyledButton* registerButton_ = nullptr;
    uikit::StyledButton* loginKvimButton_ = nullptr;
    uikit::StyledButton* loginUVOButton_ = nullptr;
};

class SelectAccountTypeViewController : public platform::ui::Screen,
                                        public platform::ui::TableDataSource,
                                        public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SelectAccountTypeViewController();
    // 0 UVO, 1 KVIM.
    const QList<int>& loginTypes() const { return loginTypes_; }
    platform::ui::TableView* tableView() const { return table_; }

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    QList<int> loginTypes_{0, 1};
    platform::ui::TableView* table_ = nullptr;
};

class UserInfoViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    UserInfoViewController();
    void onUserpic();
    void onContinue();
    QLineEdit* nameTextField() const { return nameTextField_; }

protected:
    void loadView() override;

private:
    QLineEdit* nameTextField_ = nullptr;
};

} // namespace accounts
