#include "Classes/accounts/phoneflow/accountauth.h"

#include "Classes/services/analytics/analytics.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "Classes/uikit/web/weberrorscreen.h"
#include "platform/foundation/config.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/webview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace accounts {

namespace {

using Analytics = services::analytics::UVOGANManager;

constexpr int kHeaderTextHeight = 45;
constexpr int kHeaderLogoHeight = 55;
constexpr int kFooterHeight = 40;

QString loc(const char* key) {
    return uikit::loc(QString::fromUtf8(key));
}

QString page(const QString& key, const QString& fallback) {
    return platform::Config::instance().string(QStringLiteral("accounts"), key, fallback);
}

// A "please wait" alert: a title and a spinner, no buttons.
platform::ui::AlertView* showWaiting(const QString& title, QWidget* over) {
    auto* alert = new platform::ui::AlertView(title, {});
    alert->setShowsSpinner(true);
    auto* screen = qobject_cast<platform::ui::Screen*>(over);
    alert->show(screen ? screen->hostWindow() : nullptr);
    return alert;
}

QLabel* titleLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("color: rgb(102, 98, 86); font-size: 15px; background: transparent;"));
    return label;
}

QLineEdit* fieldIn(platform::ui::TableCell* cell, int y) {
    auto* field = new QLineEdit(cell->contentView());
    field->setFrame(false);
    field->setClearButtonEnabled(true);
    // The row's width, whatever the window's.
    auto* row = new QHBoxLayout(cell->contentView());
    row->setContentsMargins(8, y, 8, qMax(0, 44 - y - 25));
    row->addWidget(field);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; font-size: 18px; color: rgb(102, 98, 86); }"));
    return field;
}

} // namespace

// ---- Plain web page -------------------------------------------------------------------------------------

SimpleWEBViewController::SimpleWEBViewController(const QString& url, const QString& title) : url_(url) {
    setObjectName(QStringLiteral("simpleWebPage"));
    setTitle(title);
}

SimpleWEBViewController::~SimpleWEBViewController() {
    if (loading_) {
        loading_->dismiss(-1, false);
    }
    if (web_) {
        web_->stop();
    }
}

void SimpleWEBViewController::loadView() {
    UVOViewController::loadView();
    if (tiny_) {
        showTinyIndicator();
    } else {
        loading_ = showWaiting(loc("Loading. Please wait.."), this);
        loading_->setObjectName(QStringLiteral("webLoadingAlert"));
    }
    web_ = new platform::ui::WebView(this);
    web_->setGeometry(rect());
    new uikit::WebErrorScreen(web_);
    connect(web_, &platform::ui::WebView::loadStarted, this, &SimpleWEBViewController::loadStarted);
    connect(web_, &platform::ui::WebView::loadFinished, this, &SimpleWEBViewController::loadFinished);
    if (!web_->load(QUrl(url_))) {
        loadFinished(false);
    }
}

void SimpleWEBViewController::resizeEvent(QResizeEvent* event) {
    UVOViewController::resizeEvent(event);
    if (web_) {
        web_->setGeometry(rect());
    }
}

void SimpleWEBViewController::showTinyIndicator() {
    if (!spinner_) {
        auto* busy = new QProgressBar;
        busy->setObjectName(QStringLiteral("webTinyIndicator"));
        busy->setRange(0, 0); // spins until stopped
        busy->setTextVisible(false);
        busy->setFixedSize(20, 20);
        busy->setAccessibleName(loc("Loading. Please wait.."));
        spinner_ = busy;
        setRightItem(platform::ui::BarItem::withWidget(busy, this));
    }
    spinner_->show();
}

void SimpleWEBViewController::loadStarted() {
    if (tiny_) {
        showTinyIndicator();
    }
}

void SimpleWEBViewController::loadFinished(bool ok) {
    if (loading_) {
        loading_->dismiss(0, true);
    }
    if (spinner_) {
        spinner_->hide();
    }
    if (!ok) {
        auto* failed = new platform::ui::AlertView(loc("Sorry"), loc("Failed to load"), loc("OK"));
        failed->setObjectName(QStringLiteral("webLoadFailedAlert"));
        failed->show(hostWindow());
    }
}

// ---- Sign-in screen -------------------------------------------------------------------------------------

AccountAuthenticationViewController::AccountAuthenticationViewController(int accountType,
                                                                         int accountOperation)
    : type_(accountType), operation_(accountOperation) {
    setObjectName(QStringLiteral("accountAuthentication"));
    LoginManager::sharedInstance()->setUiDelegate(this);
}

AccountAuthenticationViewController::~AccountAuthenticationViewController() {
    LoginManager* manager = LoginManager::sharedInstance();
    if (manager->uiDelegate() == this) {
        manager->setUiDelegate(nullptr);
    }
    if (waiting_) {
        waiting_->dismiss(-1, false);
    }
}

QString AccountAuthenticationViewController::getBackButtonText() const {
    return loc("Back");
}

QLineEdit* AccountAuthenticationViewController::accountIdTextField() {
    if (!account_) {
        accountCell_ = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("cell"));
        accountCell_->setObjectName(QStringLiteral("accountIdCell"));
        accountCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
        account_ = fieldIn(accountCell_, 11);
        account_->setObjectName(QStringLiteral("accountIdField"));
        const char* placeholder = type_ == UVO          ? "Account (Email or UVO number)"
                                  : type_ == Facebook   ? "Facebook Username"
                                  : type_ == GoogleTalk ? "Account"
                                                        : "Password";
        account_->setPlaceholderText(loc(placeholder));
        account_->setAccessibleName(loc(placeholder));
        account_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        if (!originalUsername_.isEmpty()) {
            account_->setText(originalUsername_);
        }
        connect(account_, &QLineEdit::textChanged, this,
                &AccountAuthenticationViewController::textFieldChanged);
        connect(account_, &QLineEdit::returnPressed, this, [this] {
            if (!account_->text().isEmpty()) {
                passwordTextField()->setFocus(Qt::TabFocusReason);
            }
        });
    }
    return account_;
}

QLineEdit* AccountAuthenticationViewController::passwordTextField() {
    if (!password_) {
        passwordCell_ = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("cell"));
        passwordCell_->setObjectName(QStringLiteral("passwordCell"));
        passwordCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
        password_ = fieldIn(passwordCell_, 9);
        password_->setObjectName(QStringLiteral("passwordField"));
        password_->setPlaceholderText(loc("Password"));
        password_->setAccessibleName(loc("Password"));
        password_->setEchoMode(QLineEdit::Password);
        connect(password_, &QLineEdit::textChanged, this,
                &AccountAuthenticationViewController::textFieldChanged);
        connect(password_, &QLineEdit::returnPressed, this, [this] {
            if (!password_->text().isEmpty()) {
                actionClicked();
            }
        });
    }
    return password_;
}

void AccountAuthenticationViewController::loadView() {
    UVOViewController::loadView();
    const bool signIn = operation_ == SignIn || operation_ == SignInAfterPhoneRegistration;
    if (signIn || operation_ == Connect) {
        setTitle(loc(signIn ? "Sign-In" : "_auth_connect_title"));
        action_ = new platform::ui::BarItem(loc(signIn ? "Sign-In" : "_auth_connect_account"), this);
        action_->setObjectName(QStringLiteral("authAction"));
        action_->setKind(platform::ui::BarItem::Kind::Done);
        action_->setEnabled(false);
        connect(action_, &platform::ui::BarItem::triggered, this,
                &AccountAuthenticationViewController::actionClicked);
        setRightItem(action_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("authTable"));
    table_->setBackgroundColor(QColor(239, 239, 239));
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_, 1);

    // Under the form: the way in for those who registered with a phone number.
    registerWithPhone_ = new QWidget(this);
    registerWithPhone_->setObjectName(QStringLiteral("registerWithPhoneView"));
    auto* row = new QVBoxLayout(registerWithPhone_);
    row->addWidget(titleLabel(loc("Registered with phone number?")));
    auto* join = new uikit::UVOLinkButton(registerWithPhone_);
    join->setObjectName(QStringLiteral("joinUVOButton"));
    join->setText(loc("Join UVO"));
    connect(join, &QAbstractButton::clicked, this, &AccountAuthenticationViewController::joinUVOClicked);
    row->addWidget(join, 0, Qt::AlignHCenter);
    auto* registration = new uikit::UVOLinkButton(registerWithPhone_);
    registration->setObjectName(QStringLiteral("gotoRegistrationButton"));
    registration->setText(loc("Sign up with phone number"));
    connect(registration, &QAbstractButton::clicked, this,
            &AccountAuthenticationViewController::gotoRegistrationClicked);
    row->addWidget(registration, 0, Qt::AlignHCenter);
    registerWithPhone_->setVisible(operation_ == SignInAfterPhoneRegistration);
    layout->addWidget(registerWithPhone_);
    if (operation_ == SignInAfterPhoneRegistration) {
        setHidesBackButton(true);
    }
    Analytics::trackPageView(QStringLiteral("Registration/UVO sign in"));
}

void AccountAuthenticationViewController::viewWillAppear(bool animated) {
    UVOViewController::viewWillAppear(animated);
    if (operation_ != SignInAfterPhoneRegistration && navigationStack() && navigationStack()->depth() > 1) {
        // Back also stops the wait on the sign-in manager.
        auto* back = new platform::ui::BarItem(getBackButtonText(), this);
        back->setObjectName(QStringLiteral("authBack"));
        back->setKind(platform::ui::BarItem::Kind::Back);
        connect(back, &platform::ui::BarItem::triggered, this,
                &AccountAuthenticationViewController::backBtnClicked);
        setLeftItem(back);
    }
}

void AccountAuthenticationViewController::viewDidAppear(bool animated) {
    UVOViewController::viewDidAppear(animated);
    QWidget::setTabOrder(accountIdTextField(), passwordTextField());
    (accountIdTextField()->text().isEmpty() ? accountIdTextField() : passwordTextField())
        ->setFocus(Qt::OtherFocusReason);
}

void AccountAuthenticationViewController::textFieldChanged() {
    if (action_) {
        action_->setEnabled(!accountIdTextField()->text().isEmpty() &&
                            !passwordTextField()->text().isEmpty());
    }
}

void AccountAuthenticationViewController::showAlert(const QString& title, const QString& message,
                                                    const QString& button) {
    auto* alert = new platform::ui::AlertView(title, message, button);
    alert->setObjectName(QStringLiteral("authAlert"));
    alert->show(hostWindow());
}

void AccountAuthenticationViewController::dismissWaiting() {
    if (waiting_) {
        waiting_->dismiss(0, true);
        waiting_ = nullptr;
    }
}

void AccountAuthenticationViewController::actionClicked() {
    if (!uikit::WebPages::isNetworkAliveWithErrorPopup()) {
        return;
    }
    const QString name = accountIdTextField()->text();
    const QString password = passwordTextField()->text();
    if (password.isEmpty() || name.isEmpty()) {
        showAlert(loc("Sorry"), loc("Password cannot be empty."), loc("Retry"));
        return;
    }
    waiting_ = showWaiting(loc("Signing in. Please wait.."), this);
    waiting_->setObjectName(QStringLiteral("authWaitingAlert"));
    LoginManager* manager = LoginManager::sharedInstance();
    if (operation_ == SignIn || operation_ == SignInAfterPhoneRegistration) {
        if (!manager->signOn(name, password, false)) {
            // Nothing was started, so no answer will end the wait: it ends here.
            loginFailed(false);
        }
        return;
    }
    if (operation_ == Connect) {
        const int result = manager->sendConnectToUVORequest(name, password, this);
        if (result == 1) {
            uikit::showPredefinedMessageAlert(0);
        }
        if (result != LoginManager::kStarted) {
            // Refused at once: no answer will come, so the wait ends with the failure.
            onError1({});
        }
    }
}

void AccountAuthenticationViewController::onResponse(const QVariantMap&) {
    dismissWaiting();
    if (operation_ == Connect && navigationStack()) {
        navigationStack()->pop(false);
    }
}

void AccountAuthenticationViewController::onError1(const QVariantMap& error) {
    dismissWaiting();
    const bool wrongPassword = error.value(QStringLiteral("statusCode")).toInt() == 3011;
    showAlert(loc("Sorry"),
              loc(wrongPassword ? "Wrong username and/or password. Please try again."
                                : "Failed to connect. Please try again."),
              loc("OK"));
}

void AccountAuthenticationViewController::loginFailed(bool noMatch) {
    dismissWaiting();
    if (noMatch) {
        showAlert({}, loc("Account and password don't match"), loc("OK"));
    } else {
        showAlert(loc("Sorry"), loc("Failed to connect. Please try again."), loc("OK"));
    }
}

void AccountAuthenticationViewController::backBtnClicked() {
    LoginManager* manager = LoginManager::sharedInstance();
    if (manager->uiDelegate() == this) {
        manager->setUiDelegate(nullptr);
    }
    QPointer<platform::ui::NavigationStack> stack = navigationStack();
    if (stack) {
        stack->pop(false);
    }
    if (operation_ == SignIn || operation_ == SignInAfterPhoneRegistration) {
        manager->showView(5);
    }
}

void AccountAuthenticationViewController::joinUVOClicked() {
    uikit::WebPages::openWEBpage(
        page(QStringLiteral("uvojoin"), QStringLiteral("http://www.uvo.invalid/join/")), loc("Join UVO"),
        false, navigationStack());
    Analytics::trackEvent(QStringLiteral("Viral"), QStringLiteral("join UVO link"));
}

void AccountAuthenticationViewController::forgotPasswordClicked() {
    if (navigationStack()) {
        navigationStack()->push(
            new SimpleWEBViewController(
                page(QStringLiteral("uvopassword"), QStringLiteral("https://www.uvo.invalid/password")),
                loc("Forgot Password")),
            true);
    }
    Analytics::trackEvent(QStringLiteral("Viral"), QStringLiteral("forgot password link"));
}

void AccountAuthenticationViewController::backgroundClicked() {
    accountIdTextField()->clearFocus();
    passwordTextField()->clearFocus();
}

int AccountAuthenticationViewController::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? 2 : 0;
}

platform::ui::TableCell* AccountAuthenticationViewController::cellForRow(platform::ui::TableView&,
                                                                         platform::ui::IndexPath index) {
    accountIdTextField();
    passwordTextField();
    return index.row == 0 ? accountCell_ : passwordCell_;
}

int AccountAuthenticationViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return 44;
}

int AccountAuthenticationViewController::heightForHeader(platform::ui::TableView&, int section) {
    if (section != 0) {
        return 0;
    }
    return operation_ == Connect ? kHeaderLogoHeight : kHeaderTextHeight;
}

QWidget* AccountAuthenticationViewController::viewForHeader(platform::ui::TableView&, int section) {
    if (section != 0) {
        return nullptr;
    }
    if (operation_ == SignIn || operation_ == SignInAfterPhoneRegistration) {
        return titleLabel(loc("Enter your UVO account and password:"));
    }
    if (operation_ != Connect) {
        return nullptr;
    }
    const QString service = type_ == UVO          ? QStringLiteral("uvo")
                            : type_ == GoogleTalk ? QStringLiteral("gtalk")
                                                  : QStringLiteral("facebook");
    const QString name = service + QStringLiteral("Logo");
    if (!uikit::Artwork::contains(name)) {
        return nullptr;
    }
    auto* logo = new QLabel;
    logo->setObjectName(QStringLiteral("serviceLogo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(QPixmap::fromImage(uikit::Artwork::image(name, devicePixelRatioF())));
    return logo;
}

int AccountAuthenticationViewController::heightForFooter(platform::ui::TableView&, int section) {
    return section == 0 ? kFooterHeight : 0;
}

QWidget* AccountAuthenticationViewController::viewForFooter(platform::ui::TableView&, int section) {
    if (section != 0) {
        return nullptr;
    }
    auto* footer = new QWidget;
    footer->setMinimumHeight(kFooterHeight);
    // A tap beside the form ends the typing.
    auto* background = new QPushButton(footer);
    background->setFlat(true);
    background->setFocusPolicy(Qt::NoFocus);
    background->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    background->setAccessibleName(loc("Done"));
    background->setGeometry(0, 0, 320, kFooterHeight);
    connect(background, &QPushButton::clicked, this, &AccountAuthenticationViewController::backgroundClicked);
    auto* forgot = new uikit::UVOLinkButton(footer);
    forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    forgot->setText(loc("Forgot password?"));
    const int width = qMin(220, forgot->sizeHint().width()) + 10;
    forgot->setGeometry(18, 15, width, qMax(20, forgot->sizeHint().height()));
    connect(forgot, &QAbstractButton::clicked, this,
            &AccountAuthenticationViewController::forgotPasswordClicked);
    return footer;
}

} // namespace accounts
