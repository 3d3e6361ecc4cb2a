#include "Classes/accounts/signinforms.h"

#include "Classes/accounts/authwebview.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/controls.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/improfileslib/vav/vavphoneregistration.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "mprotolib/vav/vavrecords.h"
#include "platform/foundation/config.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace accounts {

namespace {

// The core profile's flag for "its contact list has been received": the account has signed in once.
constexpr quint32 kContactListReceivedFlag = 8;

std::function<platform::ui::Screen*()>& registerFactory() {
    static std::function<platform::ui::Screen*()> factory;
    return factory;
}

QString configuredPage(const QString& key, const QString& fallback) {
    return platform::Config::instance().string(QStringLiteral("accounts"), key, fallback);
}

} // namespace

// ---- KVIM addresses -------------------------------------------------------------------------------------

QStringList kvimDomains(bool withCorp) {
    QStringList configured =
        platform::Config::instance().list(QStringLiteral("kvim"), QStringLiteral("domains"));
    if (configured.isEmpty()) {
        return uikit::Utils::domainsListWithCorp(withCorp);
    }
    for (QString& domain : configured) {
        if (!domain.startsWith(u'@')) {
            domain.prepend(u'@');
        }
        domain = domain.toLower();
    }
    return withCorp ? configured : configured.mid(0, 4);
}

QString kvimCompletedLogin(const QString& typed, const QStringList& domains) {
    const QString first = domains.value(0);
    if (typed.isEmpty() || typed.startsWith(u'@')) {
        return {};
    }
    const qsizetype at = typed.indexOf(u'@');
    if (at < 0) {
        return typed + first;
    }
    if (at == typed.size() - 1) {
        return typed.left(typed.size() - 1) + first;
    }
    const QString name = typed.left(at);
    const QString tail = typed.mid(at).toLower();
    for (const QString& domain : domains) {
        if (domain.startsWith(tail)) {
            return name + domain;
        }
    }
    // Only the network's own domains sign in here: any other is moved onto the first.
    return name + first;
}

QString kvimLoginWithDomain(const QString& typed, const QString& domain) {
    const qsizetype at = typed.indexOf(u'@');
    return (at < 0 ? typed : typed.left(at)) + domain;
}

bool kvimCanSave(const QString& login, const QString& password, const QStringList& domains) {
    if (password.isEmpty()) {
        return false;
    }
    const QString lower = login.toLower();
    for (const QString& domain : domains) {
        if (lower.endsWith(domain) && lower.size() > domain.size()) {
            return true;
        }
    }
    return false;
}

// ---- Row
// ---------------------------------------------------------------------------------------------------

TextInputCell::TextInputCell(const QString& iconName, QWidget* parent)
    : platform::ui::TableCell(platform::ui::CellStyle::Default, {}, parent), icon_(new QLabel(contentView())),
      field_(new QLineEdit(contentView())) {
    setSelectionStyle(platform::ui::SelectionStyle::None);
    setBackgroundColor(Qt::white);
    const QImage picture = uikit::Artwork::image(iconName, devicePixelRatioF());
    icon_->setPixmap(QPixmap::fromImage(picture));
    icon_->setAlignment(Qt::AlignCenter);
    field_->setFrame(false);
    field_->setClearButtonEnabled(true);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 16px; }"));
}

void TextInputCell::layoutContent() {
    const QRect r = contentView()->rect();
    // Margins of 40 points at the left (the icon's place) and 15 at the right.
    icon_->setGeometry(8, 0, 28, r.height());
    field_->setGeometry(40, 0, qMax(0, r.width() - 40 - 15), r.height());
}

// ---- Common form
// -------------------------------------------------------------------------------------------

AccountBaseViewController::AccountBaseViewController() = default;

AccountBaseViewController::AccountBaseViewController(const QVariantMap& details) : details_(details) {}

AccountBaseViewController::~AccountBaseViewController() = default;

QVariantMap AccountBaseViewController::serviceDetails() const {
    QVariantMap d = details_;
    d.insert(ProfilesManager::kScreenName, loginField() ? loginField()->text().trimmed() : QString());
    d.insert(ProfilesManager::kPassword, passwordField() ? passwordField()->text() : QString());
    d.insert(ProfilesManager::kService, serviceName());
    return d;
}

bool AccountBaseViewController::loginLocked() const {
    const AccountPtr account = profile();
    return account && account->cpp_profile() && account->cpp_profile()->hasFlag(kContactListReceivedFlag);
}

void AccountBaseViewController::buildFields(const QString& loginPlaceholder) {
    loginCell_ = new TextInputCell(QStringLiteral("user_icon"));
    loginCell_->setObjectName(QStringLiteral("loginCell"));
    QLineEdit* login = loginCell_->field();
    login->setObjectName(QStringLiteral("loginField"));
    login->setPlaceholderText(uikit::loc(loginPlaceholder));
    login->setAccessibleName(uikit::loc(loginPlaceholder));
    login->setText(details_.value(ProfilesManager::kScreenName).toString());
    login->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    if (loginLocked()) {
        // An account that has signed in once keeps its login; only the password changes here.
        login->setReadOnly(true);
        login->setFocusPolicy(Qt::NoFocus);
        login->setClearButtonEnabled(false);
    }

    passwordCell_ = new TextInputCell(QStringLiteral("lock_icon"));
    passwordCell_->setObjectName(QStringLiteral("passwordCell"));
    QLineEdit* password = passwordCell_->field();
    password->setObjectName(QStringLiteral("passwordField"));
    password->setPlaceholderText(uikit::loc(QStringLiteral("Password")));
    password->setAccessibleName(uikit::loc(QStringLiteral("Password")));
    password->setEchoMode(QLineEdit::Password);
    password->setText(details_.value(ProfilesManager::kPassword).toString());

    connect(login, &QLineEdit::returnPressed, this,
            [this] { passwordField()->setFocus(Qt::TabFocusReason); });
    connect(password, &QLineEdit::returnPressed, this, [this] { doSave(); });
}

void AccountBaseViewController::loadView() {
    uikit::BaseViewController::loadView();
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("accountTable"));
    table_->setBackgroundColor(QColor(239, 239, 239));
    table_->setScrollEnabled(false);
    table_->setDataSource(this);
    table_->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    auto* save = uikit::barButtonItemWithType(2, true, false, false, this);
    save->setAccessibleName(uikit::loc(QStringLiteral("_auth_save")));
    connect(save, &platform::ui::BarItem::triggered, this, [this] { doSave(); });
    setRightItem(save);
    if (isFromTabbar_ || editsExistingAccount()) {
        auto* back = uikit::barButtonItemWithType(0, false, true, false, this);
        back->setAccessibleName(uikit::loc(QStringLiteral("_auth_back")));
        connect(back, &platform::ui::BarItem::triggered, this, [this] {
            if (navigationStack()) {
                navigationStack()->pop();
            }
        });
        setLeftItem(back);
    }
}

void AccountBaseViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    if (auto* stack = navigationStack(); stack && stack->isBarHidden()) {
        stack->setBarHidden(false);
    }
    table_->reloadData();
}

void AccountBaseViewController::viewDidAppear(bool animated) {
    uikit::BaseViewController::viewDidAppear(animated);
    // Tab goes from the login to the password, whatever the table did with the rows' order; the rows
    // are in the window by now.
    if (loginField() && passwordField()) {
        QWidget::setTabOrder(loginField(), passwordField());
    }
    if (loginField() && loginField()->text().isEmpty()) {
        loginField()->setFocus(Qt::OtherFocusReason);
    } else if (passwordField()) {
        passwordField()->setFocus(Qt::OtherFocusReason);
    }
}

int AccountBaseViewController::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? 2 : 0;
}

platform::ui::TableCell* AccountBaseViewController::cellForRow(platform::ui::TableView&,
                                                               platform::ui::IndexPath index) {
    return index.row == 0 ? static_cast<platform::ui::TableCell*>(loginCell_) : passwordCell_;
}

int AccountBaseViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return kRowHeight;
}

int AccountBaseViewController::heightForFooter(platform::ui::TableView& table, int section) {
    if (section == 0) {
        return details_.isEmpty() ? kFooterHeight + footerAccessoryHeight() : 0;
    }
    return table.sectionFooterHeight();
}

QWidget* AccountBaseViewController::viewForFooter(platform::ui::TableView&, int section) {
    if (section != 0 || !details_.isEmpty()) {
        return nullptr;
    }
    // The table drops footers out of sight, so each call builds the links anew.
    auto* outer = new QWidget;
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (QWidget* accessory = footerAccessory()) {
        accessory->setFixedHeight(footerAccessoryHeight());
        column->addWidget(accessory);
    }
    auto* footer = new QWidget(outer);
    footer->setObjectName(QStringLiteral("continueView"));
    column->addWidget(footer);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(8, 0, 8, 0);
    passwordForgotButton_ =
        new uikit::KVLinkButton(uikit::loc(QStringLiteral("_auth_password_forget")), footer);
    passwordForgotButton_->setObjectName(QStringLiteral("passwordForgotButton"));
    connect(passwordForgotButton_, &QAbstractButton::clicked, this, [this] { onPasswordForget(); });
    registerButton_ = new uikit::KVLinkButton(uikit::loc(QStringLiteral("_auth_register")), footer);
    registerButton_->setObjectName(QStringLiteral("registerButton"));
    connect(registerButton_, &QAbstractButton::clicked, this, [this] { onRegister(); });
    const bool canRegister = serviceName() == QLatin1String("kvim") && registerFactory();
    registerButton_->setVisible(canRegister);
    layout->addStretch();
    layout->addWidget(passwordForgotButton_);
    if (canRegister) {
        layout->addStretch();
        layout->addWidget(registerButton_);
    }
    layout->addStretch();
    continueView_ = footer;
    return outer;
}

void AccountBaseViewController::showAlert(const QString& messageKey) {
    auto* alert =
        new platform::ui::AlertView(QString(), uikit::loc(messageKey), uikit::loc(QStringLiteral("OK")));
    alert->setObjectName(QStringLiteral("accountAlert"));
    alert->show(hostWindow());
}

void AccountBaseViewController::onPasswordForget() {
    AuthWebViewController::presentModalWithUrlString(passwordForgetUrl(), hostWindow());
}

bool AccountBaseViewController::saveClicked() {
    if (!canSave()) {
        showAlert(QStringLiteral("_auth_wrong_data"));
        return false;
    }
    ProfilesManager* manager = ProfilesManager::shared();
    QVariantMap d = serviceDetails();
    const QString login = d.value(ProfilesManager::kScreenName).toString();
    if (editsExistingAccount()) {
        const QString previous = details_.value(ProfilesManager::kScreenName).toString();
        // Moving an account onto the login of another one would list one login twice.
        const AccountPtr other = manager->profileForUid(login, serviceName());
        if (other && login.compare(previous, Qt::CaseInsensitive) != 0) {
            showAlert(QStringLiteral("_auth_have_same_profile"));
            return false;
        }
        d.insert(ProfilesManager::kOldScreenName, previous);
        manager->saveOrUpdateProfile(d);
        manager->modifyProfile(d);
        d.remove(ProfilesManager::kOldScreenName);
        details_ = d;
    } else {
        QVariantMap n = d;
        n.insert(ProfilesManager::kAutoconnect, true);
        if (manager->profileForUid(login, serviceName())) {
            showAlert(QStringLiteral("_auth_have_same_profile"));
            return false;
        }
        const AccountPtr account = manager->initProfile(n);
        if (!account) {
            showAlert(QStringLiteral("_auth_wrong_data"));
            return false;
        }
        ProfilesStatus::shared()->connectProfileFromProfileCreator(account);
        manager->saveOrUpdateProfile(n);
    }
    // The password lives in the secret store now; the form keeps no copy.
    passwordField()->clear();
    if (!LoginManager::sharedInstance()->showTabBarControllerAnimated(true) && navigationStack()) {
        navigationStack()->pop();
    }
    return true;
}

// ---- KVIM
// --------------------------------------------------------------------------------------------------

void AccountKVIMViewController::setRegisterScreenFactory(std::function<platform::ui::Screen*()> factory) {
    registerFactory() = std::move(factory);
}

bool AccountKVIMViewController::hasRegisterScreen() {
    return bool(registerFactory());
}

platform::ui::Screen* AccountKVIMViewController::makeRegisterScreen() {
    return registerFactory() ? registerFactory()() : nullptr;
}

QLineEdit* AccountKVIMViewController::loginField() const {
    return loginCell_ ? loginCell_->field() : nullptr;
}

QLineEdit* AccountKVIMViewController::passwordField() const {
    return passwordCell_ ? passwordCell_->field() : nullptr;
}

bool AccountKVIMViewController::canSave() const {
    return kvimCanSave(loginField()->text().trimmed(), passwordField()->text(), kvimDomains(true));
}

void AccountKVIMViewController::loadView() {
    setTitle(uikit::loc(QStringLiteral("_profile_tivra")));
    buildFields(QStringLiteral("Email"));
    AccountBaseViewController::loadView();

    connect(loginField(), &QLineEdit::editingFinished, this, [this] { completeLogin(); });
}

QWidget* AccountKVIMViewController::footerAccessory() {
    // The network's domains, one click from the address typed so far.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("domainSuggestView"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(5);
    for (const QString& domain : kvimDomains(false)) {
        auto* button = new QPushButton(domain, bar);
        button->setObjectName(QStringLiteral("suggest") + domain);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(26);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { font-weight: bold; font-size: 11px; color: #1d2b3a; background: #ffffff;"
            " border: 1px solid #b7c3d1; border-radius: 5px; padding: 2px 6px; }"
            "QPushButton:pressed { background: #c9d8ea; }"));
        connect(button, &QPushButton::clicked, this, [this, domain] { onSugegst(domain); });
        layout->addWidget(button);
    }
    suggest_ = bar;
    return bar;
}

void AccountKVIMViewController::completeLogin() {
    QLineEdit* login = loginField();
    if (login->isReadOnly()) {
        return;
    }
    login->setText(kvimCompletedLogin(login->text().trimmed(), kvimDomains(true)));
}

void AccountKVIMViewController::onSugegst(const QString& domain) {
    loginField()->setText(kvimLoginWithDomain(loginField()->text().trimmed(), domain));
    passwordField()->setFocus(Qt::OtherFocusReason);
    services::EventLog::logGeneralEvent(QStringLiteral("KvimAccount"), QStringLiteral("DomainClick"));
}

void AccountKVIMViewController::onRegister() {
    if (!registerFactory() || !navigationStack()) {
        return;
    }
    platform::ui::Screen* screen = makeRegisterScreen();
    screen->setHidesTabBar(true);
    navigationStack()->push(screen);
}

QString AccountKVIMViewController::passwordForgetUrl() const {
    return configuredPage(QStringLiteral("passremind"),
                          QStringLiteral("https://m.korvel.invalid/cgi-bin/passremind"));
}

void AccountKVIMViewController::onPasswordForget() {
    AccountBaseViewController::onPasswordForget();
    services::EventLog::logGeneralEvent(QStringLiteral("KvimAccount"), QStringLiteral("ForgotPasswordClick"));
}

// ---- UVO
// ---------------------------------------------------------------------------------------------------

namespace {

QSet<const AccountUVOViewController*>& liveForms() {
    static QSet<const AccountUVOViewController*> forms;
    return forms;
}

IWIMProfile* wimOf(const AccountPtr& account) {
    auto* wim = dynamic_cast<OBJCWIM_Profile*>(account.get());
    return wim ? wim->wimp() : nullptr;
}

} // namespace

AccountUVOViewController::AccountUVOViewController() {
    VAVReplaceAccountHandler::instance();
    liveForms().insert(this);
}

AccountUVOViewController::AccountUVOViewController(const QVariantMap& details)
    : AccountBaseViewController(details) {
    VAVReplaceAccountHandler::instance();
    liveForms().insert(this);
}

AccountUVOViewController::~AccountUVOViewController() {
    liveForms().remove(this);
    closeResponseWaitingAlert();
}

bool AccountUVOViewController::isLive(const AccountUVOViewController* form) {
    return liveForms().contains(form);
}

bool AccountUVOViewController::canAddReplaceAccountField() const {
    IWIMProfile* wim = wimOf(profile());
    return wim && wim->canReplaceAccount();
}

bool AccountUVOViewController::canAddAttachPhoneNumberField() const {
    const AccountPtr account = profile();
    IWIMProfile* wim = wimOf(account);
    return wim && wim->myInfo().attachedPhoneNumber.isEmpty() && wim->isConnected();
}

QString AccountUVOViewController::cellIds() const {
    if (replaceAccountMode_ || !profile()) {
        return {};
    }
    QString ids;
    if (canAddReplaceAccountField()) {
        ids += u'r';
    }
    if (canAddAttachPhoneNumberField()) {
        ids += u'p';
    }
    return ids;
}

int AccountUVOViewController::numberOfSections(platform::ui::TableView&) const {
    return !replaceAccountMode_ && profile() && canAddReplaceAccountField() ? 2 : 1;
}

int AccountUVOViewController::numberOfRows(platform::ui::TableView& table, int section) const {
    if (section == 1) {
        return int(cellIds().size());
    }
    // An account made for a phone number keeps its login; it is replaced, not given a password here.
    if (section == 0 && !replaceAccountMode_ && profile() && canAddReplaceAccountField()) {
        return 1;
    }
    return AccountBaseViewController::numberOfRows(table, section);
}

platform::ui::TableCell* AccountUVOViewController::cellForRow(platform::ui::TableView& table,
                                                              platform::ui::IndexPath index) {
    if (index.section != 1) {
        return AccountBaseViewController::cellForRow(table, index);
    }
    const QString ids = cellIds();
    const QChar id = index.row >= 0 && index.row < ids.size() ? ids[index.row] : QChar();
    platform::ui::TableCell*& cell = rowCells_[id];
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QString(id));
        cell->setObjectName(id == u'r' ? QStringLiteral("replaceAccountRow")
                                       : QStringLiteral("attachPhoneRow"));
        cell->textLabel()->setText(uikit::loc(id == u'r' ? QStringLiteral("replaceAccount")
                                                         : QStringLiteral("Attach Phone Number")));
        cell->setBackgroundColor(Qt::white);
    }
    return cell;
}

void AccountUVOViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    const QString ids = cellIds();
    const bool replaceRow = index.row >= 0 && index.row < ids.size() && ids[index.row] == u'r';
    if (index.section != 1 || !replaceRow || !profile() || !navigationStack()) {
        return; // "Attach Phone Number" does nothing more
    }
    auto* replace = new AccountUVOViewController(details());
    replace->setReplaceAccountMode(true);
    replace->setImProfile(profile());
    navigationStack()->push(replace, true);
}

int AccountUVOViewController::heightForFooter(platform::ui::TableView& table, int section) {
    return section == 0 ? AccountBaseViewController::heightForFooter(table, section) : 0;
}

QWidget* AccountUVOViewController::viewForFooter(platform::ui::TableView& table, int section) {
    return section == 0 ? AccountBaseViewController::viewForFooter(table, section) : nullptr;
}

QString AccountUVOViewController::enteredUin() const {
    return loginField() ? loginField()->text().trimmed() : QString();
}

QString AccountUVOViewController::enteredPassword() const {
    return passwordField() ? passwordField()->text() : QString();
}

bool AccountUVOViewController::saveClicked() {
    if (!replaceAccountMode_) {
        return AccountBaseViewController::saveClicked();
    }
    if (!session_) {
        auto* factory = dynamic_cast<IWIMProfilesFactory*>(IMProfilesManager::instance()->vavFactory());
        if (!factory) {
            showGatheringLoginDataGenericFailure();
            return false;
        }
        session_ = factory->createReplaceAccount();
    }
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    const unsigned opid = operations->createOperation(120);
    operations->setOperationKind(opid, VAVReplaceAccountHandler::kOperationKind);
    operations->setOperationNumber(opid, 1); // fetching the new account's sign-in data
    operations->setOperationObject(opid, this);
    session_->requestLoginData(opid, enteredUin(), enteredPassword());
    showResponseWaitingAlert(QStringLiteral("Gathering account data"));
    return true;
}

void AccountUVOViewController::showResponseWaitingAlert(const QString& titleKey) {
    closeResponseWaitingAlert();
    waiting_ = new platform::ui::AlertView(uikit::loc(titleKey), {});
    waiting_->setObjectName(QStringLiteral("replaceWaitingAlert"));
    waiting_->setShowsSpinner(true);
    waiting_->show(hostWindow());
}

void AccountUVOViewController::closeResponseWaitingAlert() {
    if (waiting_) {
        waiting_->dismiss(0, false);
        waiting_ = nullptr;
    }
}

void AccountUVOViewController::showReplaceAccountOperationPerforming() {
    showResponseWaitingAlert(QStringLiteral("Performing Replace Account"));
}

void AccountUVOViewController::showFailure(const char* title, const char* message) {
    auto* alert =
        new platform::ui::AlertView(uikit::loc(QString::fromUtf8(title)),
                                    uikit::loc(QString::fromUtf8(message)), uikit::loc(QStringLiteral("OK")));
    alert->setObjectName(QStringLiteral("replaceFailureAlert"));
    alert->show(hostWindow());
}

void AccountUVOViewController::showCommunicationFailureAlert() {
    showFailure("Communication problem", "Please try again in a few minutes.");
}

void AccountUVOViewController::showGatheringLoginDataGenericFailure() {
    showFailure("Some error", "Error while gathering login data");
}

void AccountUVOViewController::showReplaceAccountGenericFailure() {
    showFailure("Some error", "Error while replace account");
}

// ---- Replace-account answers ----------------------------------------------------------------------------

VAVReplaceAccountHandler* VAVReplaceAccountHandler::instance() {
    static auto* handler = new VAVReplaceAccountHandler();
    return handler;
}

AccountUVOViewController* VAVReplaceAccountHandler::formOf(unsigned opid, quint32 stage) {
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    // The replace client marks the operation with a kind of its own once it sends; the stage and a form
    // that still exists are what tie the answer to its form.
    if (!operations->operationExists(opid) || operations->operationNumber(opid) != stage) {
        return nullptr;
    }
    auto* form = static_cast<AccountUVOViewController*>(operations->operationObject(opid));
    // The form may have gone while the request was out.
    return AccountUVOViewController::isLive(form) ? form : nullptr;
}

void VAVReplaceAccountHandler::handleClientLoginDataReponse(unsigned opid, unsigned status, QMByteArray token,
                                                            QMByteArray sessionSecret) {
    AccountUVOViewController* form = formOf(opid, 1);
    if (!form) {
        return;
    }
    IMProfilesManager::operationsManagerInstance()->finishOperation(opid);
    form->closeResponseWaitingAlert();
    if (status != 200) {
        status == 0 ? form->showCommunicationFailureAlert() : form->showGatheringLoginDataGenericFailure();
        return;
    }
    IWIMProfile* wim = wimOf(form->profile());
    if (token.isEmpty() || sessionSecret.isEmpty() || !wim || !form->session()) {
        form->showGatheringLoginDataGenericFailure();
        return;
    }
    // The attached account proves itself with the keys of the phone sign-in it was made from; its live
    // session may have signed in anew since and hold others.
    QByteArray fromToken;
    QByteArray fromKey;
    wim->phoneSessionCredentials(fromToken, fromKey);
    if (fromToken.isEmpty() || fromKey.isEmpty()) {
        form->showGatheringLoginDataGenericFailure();
        return;
    }
    form->showReplaceAccountOperationPerforming();
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    const unsigned next = operations->createOperation(120);
    operations->setOperationKind(next, kOperationKind);
    operations->setOperationNumber(next, 2); // the replace request is out
    operations->setOperationObject(next, form);
    form->session()->replaceAccount(next, fromToken, fromKey, token, form->enteredPassword().toUtf8(),
                                    sessionSecret);
}

void VAVReplaceAccountHandler::handleReplaceAccountResponse(unsigned opid, unsigned status) {
    AccountUVOViewController* form = formOf(opid, 2);
    if (!form) {
        return;
    }
    IMProfilesManager::operationsManagerInstance()->finishOperation(opid);
    form->closeResponseWaitingAlert();
    if (status != 200) {
        status == 0 ? form->showCommunicationFailureAlert() : form->showReplaceAccountGenericFailure();
    } else if (const AccountPtr account = form->profile()) {
        ProfilesManager::shared()->saveOrUpdateProfile(
            {{ProfilesManager::kOldScreenName, account->loginUid()},
             {ProfilesManager::kScreenName, form->enteredUin()},
             {ProfilesManager::kPassword, form->enteredPassword()},
             {ProfilesManager::kService, QStringLiteral("uvo")}});
        account->setUid(form->enteredUin(), form->enteredPassword());
        account->save();
        if (IWIMProfile* wim = wimOf(account)) {
            wim->setPhoneAutoCreated(false);
            wim->setCanReplaceAccount(false);
        }
    }
    if (platform::ui::NavigationStack* stack = form->navigationStack()) {
        stack->popToRoot(true);
    }
}

QLineEdit* AccountUVOViewController::loginField() const {
    return loginCell_ ? loginCell_->field() : nullptr;
}

QLineEdit* AccountUVOViewController::passwordField() const {
    return passwordCell_ ? passwordCell_->field() : nullptr;
}

bool AccountUVOViewController::canSave() const {
    return !loginField()->text().trimmed().isEmpty() && !passwordField()->text().isEmpty();
}

void AccountUVOViewController::loadView() {
    setTitle(
        uikit::loc(replaceAccountMode_ ? QStringLiteral("replaceAccount") : QStringLiteral("_profile_uvo")));
    buildFields(QStringLiteral("UIN or Email"));
    AccountBaseViewController::loadView();
}

QString AccountUVOViewController::passwordForgetUrl() const {
    return configuredPage(QStringLiteral("uvopassword"), QStringLiteral("https://www.uvo.invalid/password"));
}

} // namespace accounts
