#include "Classes/accounts/newuser.h"

#include "Classes/accounts/import/profilesnatcher.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace accounts {

namespace {

// A picture that is drawn when the label is first painted: on a first start the tour covers this screen,
// which then draws its pictures only once the tour has closed.
class PictureLabel : public QLabel {
public:
    PictureLabel(const QString& name, QWidget* parent) : QLabel(parent), name_(name) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(uikit::Artwork::pointSize(name));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!name_.isEmpty()) {
            setPixmap(QPixmap::fromImage(uikit::Artwork::image(name_, devicePixelRatioF())));
            name_.clear();
        }
        QLabel::paintEvent(event);
    }

private:
    QString name_;
};

QLabel* pictureLabel(const QString& name, QWidget* parent) {
    return new PictureLabel(name, parent);
}

QLabel* shadowLabel(const QString& key, QWidget* parent) {
    auto* label = new QLabel(uikit::loc(key), parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    return label;
}

void push(platform::ui::Screen* from, platform::ui::Screen* screen) {
    if (auto* stack = from->navigationStack()) {
        stack->push(screen);
    } else {
        delete screen;
    }
}

} // namespace

// ---- Welcome screen -------------------------------------------------------------------------------------

SelectLoginTypeViewController::SelectLoginTypeViewController(bool splash) : isSplashScreen_(splash) {
    setObjectName(QStringLiteral("selectLoginType"));
    setHidesTabBar(true);
}

void SelectLoginTypeViewController::loadView() {
    logoImageView_ = pictureLabel(QStringLiteral("signin_logo"), this);
    ideaImageView_ = pictureLabel(QStringLiteral("signin_idea"), this);
    tivraImageView_ = pictureLabel(QStringLiteral("signin_product"), this);
    tivraImageView_->setObjectName(QStringLiteral("tivraImageView"));

    freeCallsLabel_ = shadowLabel(QStringLiteral("_register_free_calls"), this);
    freeCallsLabel_->setObjectName(QStringLiteral("freeCallsLabel"));
    alreadyHaveAccountLabel_ = shadowLabel(QStringLiteral("_register_already_have_account"), this);
    alreadyHaveAccountLabel_->setObjectName(QStringLiteral("alreadyHaveAccountLabel"));

    registerButton_ = new uikit::StyledButton(276, uikit::loc(QStringLiteral("_register_new_mailbox")), this);
    registerButton_->setObjectName(QStringLiteral("registerButton"));
    loginKvimButton_ = new uikit::StyledButton(280, uikit::loc(QStringLiteral("_login_kvim")), this);
    loginKvimButton_->setObjectName(QStringLiteral("loginKvimButton"));
    loginUVOButton_ = new uikit::StyledButton(280, uikit::loc(QStringLiteral("_login_uvo")), this);
    loginUVOButton_->setObjectName(QStringLiteral("loginUVOButton"));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(registerButton_), static_cast<QAbstractButton*>(loginKvimButton_),
          static_cast<QAbstractButton*>(loginUVOButton_)}) {
        uikit::configureLabelForBigButton(button);
    }
    connect(registerButton_, &QAbstractButton::clicked, this, [this] { onRegister(); });
    connect(loginKvimButton_, &QAbstractButton::clicked, this, [this] { onKvimLogin(); });
    connect(loginUVOButton_, &QAbstractButton::clicked, this, [this] { onUvoLogin(); });

    separatorImageView_ = new QWidget(this);
    separatorImageView_->setStyleSheet(QStringLiteral("background: rgba(255,255,255,90);"));
    footerImageView_ = pictureLabel(QStringLiteral("signin_footer"), this);
    hideAllControls();
    // Placed before the screen shows them: Qt measures a control shown with no size of its own for one,
    // which for the labels and buttons means shaping their texts, on a first start under the tour that
    // covers them.
    layoutControls();
}

QList<QWidget*> SelectLoginTypeViewController::controls() const {
    return {freeCallsLabel_, alreadyHaveAccountLabel_, registerButton_, loginKvimButton_,
            loginUVOButton_, separatorImageView_,      footerImageView_};
}

void SelectLoginTypeViewController::setControlsOpacity(qreal opacity) {
    controlsOpacity_ = opacity;
    for (QWidget* w : controls()) {
        platform::ui::Animator::setOpacity(w, opacity);
        // Hidden controls take no clicks or keyboard focus.
        w->setEnabled(opacity > 0.99);
    }
}

void SelectLoginTypeViewController::hideAllControls() {
    setControlsOpacity(0);
}

void SelectLoginTypeViewController::showAllControls() {
    setControlsOpacity(1);
}

void SelectLoginTypeViewController::viewWillAppear(bool animated) {
    platform::ui::Screen::viewWillAppear(animated);
    if (auto* stack = navigationStack(); stack && !stack->isBarHidden()) {
        stack->setBarHidden(true);
    }
    if (logoImageView_->isHidden() || !isSplashScreen_) {
        settle();
    } else if (!splashRunning_) {
        splashRunning_ = true;
        pictureSettled_ = false;
        pictureTop_ = splashTop();
        layoutControls();
        splashTimer_ =
            platform::Clock::instance().callAfter(kSplashDelayMs, this, [this] { onSplashAnimate(); });
    }
}

void SelectLoginTypeViewController::viewDidAppear(bool animated) {
    platform::ui::Screen::viewDidAppear(animated);
    KVTivraProfileSnatcher::startImport();
    takeFocus();
}

void SelectLoginTypeViewController::onSplashAnimate() {
    const int startTop = pictureTop_;
    platform::ui::AnimationOptions move;
    move.durationMs = kSplashMoveMs;
    platform::ui::Animator::run(
        this, "splash", move,
        [this, startTop](qreal p) {
            platform::ui::Animator::setOpacity(logoImageView_, 1 - p);
            platform::ui::Animator::setOpacity(ideaImageView_, 1 - p);
            pictureTop_ = int(startTop + (settledTop() - startTop) * p);
            layoutControls();
        },
        [this](bool) {
            logoImageView_->hide();
            ideaImageView_->hide();
            pictureSettled_ = true;
            layoutControls();
            platform::ui::AnimationOptions fade;
            fade.durationMs = kSplashFadeMs;
            platform::ui::Animator::run(
                this, "controls", fade, [this](qreal p) { setControlsOpacity(p); },
                [this](bool) {
                    showAllControls();
                    splashRunning_ = false;
                });
        });
}

void SelectLoginTypeViewController::forceShowControls() {
    loadViewIfNeeded();
    if (auto* stack = navigationStack()) {
        stack->setBarHidden(true);
    }
    splashTimer_.cancel();
    platform::ui::Animator::stop(this, "splash");
    platform::ui::Animator::stop(this, "controls");
    splashRunning_ = false;
    settle();
}

void SelectLoginTypeViewController::settle() {
    logoImageView_->hide();
    ideaImageView_->hide();
    pictureSettled_ = true;
    layoutControls();
    showAllControls();
}

void SelectLoginTypeViewController::resizeEvent(QResizeEvent* event) {
    platform::ui::Screen::resizeEvent(event);
    if (isViewLoaded()) {
        layoutControls();
    }
}

int SelectLoginTypeViewController::settledTop() const {
    // On a low window the column moves up so that every button stays in sight.
    const int below = tivraImageView_->height() + 8 + kLabelHeight + kButtonHeight + 14 + kLabelHeight +
                      2 * kButtonHeight + 16 + footerImageView_->height() + 8;
    return qMax(12, qMin(kPictureTop, height() - below));
}

int SelectLoginTypeViewController::splashTop() const {
    return qMax(settledTop(), (height() - tivraImageView_->height()) / 2 + 60);
}

void SelectLoginTypeViewController::layoutControls() {
    const int w = width();
    const int h = height();
    const int column = qMin(w - 40, 300);
    const int x = (w - column) / 2;
    const int top = settledTop();
    tivraImageView_->move((w - tivraImageView_->width()) / 2, pictureSettled_ ? top : pictureTop_);
    const int logoY = qMax(10, splashTop() - logoImageView_->height() - 20);
    logoImageView_->move((w - logoImageView_->width()) / 2, logoY);
    ideaImageView_->move(logoImageView_->x() + logoImageView_->width() - ideaImageView_->width() / 2,
                         qMax(0, logoY - ideaImageView_->height() / 2));
    int y = top + tivraImageView_->height() + 8;
    freeCallsLabel_->setGeometry(x, y, column, kLabelHeight);
    y += kLabelHeight;
    // Given its place before it shows, for the same reason as above.
    const bool registers = AccountKVIMViewController::hasRegisterScreen();
    if (registers && isVisible()) {
        registerButton_->setGeometry(x, y, column, kButtonHeight);
        y += kButtonHeight;
    }
    registerButton_->setVisible(registers);
    separatorImageView_->setGeometry(x + 20, y + 7, column - 40, 1);
    y += 14;
    alreadyHaveAccountLabel_->setGeometry(x, y, column, kLabelHeight);
    y += kLabelHeight;
    loginKvimButton_->setGeometry(x, y, column, kButtonHeight);
    y += kButtonHeight + 6;
    loginUVOButton_->setGeometry(x, y, column, kButtonHeight);
    y += kButtonHeight + 10;
    footerImageView_->move((w - footerImageView_->width()) / 2, qMax(y, h - footerImageView_->height() - 8));
}

void SelectLoginTypeViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x3B, 0x6F, 0xA2));
    g.setColorAt(1, QColor(0x22, 0x4C, 0x78));
    p.fillRect(rect(), g);
}

void SelectLoginTypeViewController::onRegister() {
    if (platform::ui::Screen* screen = AccountKVIMViewController::makeRegisterScreen()) {
        push(this, screen);
    }
}

void SelectLoginTypeViewController::onKvimLogin() {
    push(this, new AccountKVIMViewController);
    services::EventLog::logGeneralEvent(QStringLiteral("ChooseAccountType"), QStringLiteral("Tivra"));
}

void SelectLoginTypeViewController::onUvoLogin() {
    push(this, new AccountUVOViewController);
    services::EventLog::logGeneralEvent(QStringLiteral("ChooseAccountType"), QStringLiteral("UVO"));
}

// ---- Account types
// -----------------------------------------------------------------------------------------

SelectAccountTypeViewController::SelectAccountTypeViewController() {
    setObjectName(QStringLiteral("selectAccountType"));
    setTitle(uikit::loc(QStringLiteral("_choose_account_type")));
}

void SelectAccountTypeViewController::loadView() {
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setDataSource(this);
    table_->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

void SelectAccountTypeViewController::viewWillAppear(bool animated) {
    platform::ui::Screen::viewWillAppear(animated);
    if (auto* stack = navigationStack(); stack && stack->isBarHidden()) {
        stack->setBarHidden(false);
    }
}

int SelectAccountTypeViewController::numberOfRows(platform::ui::TableView&, int) const {
    return int(loginTypes_.size());
}

platform::ui::TableCell* SelectAccountTypeViewController::cellForRow(platform::ui::TableView& table,
                                                                     platform::ui::IndexPath index) {
    const QString id = QStringLiteral("LoginTypeCell");
    platform::ui::TableCell* cell = table.dequeueReusableCell(id);
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, id);
    }
    const bool uvo = loginTypes_.value(index.row) == 0;
    cell->textLabel()->setText(uikit::loc(uvo ? QStringLiteral("UVO") : QStringLiteral("Tivra")));
    const QString image = uvo ? QStringLiteral("uvo_icon") : QStringLiteral("korveltivra_icon");
    cell->imageView()->setPixmap(QPixmap::fromImage(uikit::Artwork::image(image, devicePixelRatioF())));
    cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
    return cell;
}

void SelectAccountTypeViewController::didSelectRow(platform::ui::TableView& table,
                                                   platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    if (loginTypes_.value(index.row) == 0) {
        push(this, new AccountUVOViewController);
    } else {
        push(this, new AccountKVIMViewController);
    }
}

// ---- Introduce yourself
// ------------------------------------------------------------------------------------

UserInfoViewController::UserInfoViewController() {
    setObjectName(QStringLiteral("userInfo"));
    setTitle(uikit::loc(QStringLiteral("_introduce_yourself")));
    setHidesBackButton(true);
}

void UserInfoViewController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto* userpic = new QPushButton(this);
    userpic->setObjectName(QStringLiteral("userpicButton"));
    userpic->setAccessibleName(uikit::loc(QStringLiteral("_choose_photo")));
    userpic->setIcon(QIcon(QPixmap::fromImage(uikit::Artwork::image(QStringLiteral("blue_userpic"), 2))));
    userpic->setIconSize(QSize(90, 90));
    userpic->setFlat(true);
    connect(userpic, &QPushButton::clicked, this, [this] { onUserpic(); });
    layout->addWidget(userpic, 0, Qt::AlignHCenter);
    nameTextField_ = new QLineEdit(this);
    nameTextField_->setObjectName(QStringLiteral("nameTextField"));
    nameTextField_->setPlaceholderText(uikit::loc(QStringLiteral("_your_name")));
    nameTextField_->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #c8d0da; border-radius: 10px; padding: 8px;"
        " font-size: 16px; }"));
    layout->addWidget(nameTextField_);
    auto* next = new uikit::StyledButton(276, uikit::loc(QStringLiteral("_continue")), this);
    next->setObjectName(QStringLiteral("continueButton"));
    next->setMinimumHeight(44);
    connect(next, &QAbstractButton::clicked, this, [this] { onContinue(); });
    layout->addWidget(next);
    layout->addStretch();
}

void UserInfoViewController::onUserpic() {
    auto* sheet = new platform::ui::ActionSheet;
    const int camera = sheet->addButton(uikit::loc(QStringLiteral("_take_photo")));
    const int gallery = sheet->addButton(uikit::loc(QStringLiteral("_from_gallery")));
    sheet->setCancelButtonIndex(sheet->addButton(uikit::loc(QStringLiteral("Cancel"))));
    connect(sheet, &platform::ui::Popup::clicked, this, [this, camera, gallery](int index) {
        if (index == camera) {
            // This computer has no camera the app can use.
            auto* alert = new platform::ui::AlertView(
                uikit::loc(QStringLiteral("Sorry")),
                uikit::loc(QStringLiteral("Could not find camera on this device")),
                uikit::loc(QStringLiteral("OK")));
            alert->show(hostWindow());
        } else if (index == gallery) {
            auto* dialog = new QFileDialog(this, uikit::loc(QStringLiteral("_from_gallery")));
            dialog->setNameFilter(QStringLiteral("*.png *.jpg *.jpeg"));
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open(); // the picture is not kept
        }
    });
    sheet->show(hostWindow());
}

void UserInfoViewController::onContinue() {
    LoginManager::sharedInstance()->showTabBarController();
}

} // namespace accounts
