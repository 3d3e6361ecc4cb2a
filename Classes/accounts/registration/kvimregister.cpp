#include "Classes/accounts/registration/kvimregister.h"

#include "Classes/accounts/authwebview.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/ui/navigationstack.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>

namespace accounts {

namespace {

using uikit::loc;

constexpr int kConnectDelayMs = 2000;
constexpr int kRetryDelayMs = 1000;
constexpr int kCustomInputHeight = 90;

// Failed captcha starts in a row, over every registration screen of the run.
int& failedStarts() {
    static int count = 0;
    return count;
}

void logStatus(const QString& status) {
    services::EventLog::logGeneralEvent(QStringLiteral("KvimRegistration"), QString(),
                                        {{QStringLiteral("Status"), status}});
}

void alert(const QString& title, const QString& message) {
    platform::ui::AlertView::showMessage(message, title, loc(QStringLiteral("OK")));
}

QString birthdayText(const QDate& date) {
    return QLocale(QLocale::Russian).toString(date, QStringLiteral("dd MMM yyyy"));
}

} // namespace

// ---- Secret question ------------------------------------------------------------------------------------

SecretQuestionsViewController::SecretQuestionsViewController(std::function<void(const QString&)> selected,
                                                             const QString& current)
    : selected_(std::move(selected)), current_(current) {
    setObjectName(QStringLiteral("secretQuestions"));
    setTitle(loc(QStringLiteral("_register_secret_question")));
    custom_ = !current.trimmed().isEmpty() && !questions().contains(current);
}

QStringList SecretQuestionsViewController::questions() const {
    QStringList out;
    for (int i = 0; i < kQuestionCount; ++i) {
        out << loc(QStringLiteral("_register_question_%1").arg(i));
    }
    return out;
}

void SecretQuestionsViewController::loadView() {
    setNavbarTitle(loc(QStringLiteral("_register_secret_question")));
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("secretQuestionsTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    input_ = new QPlainTextEdit;
    input_->setObjectName(QStringLiteral("customQuestion"));
    input_->setAccessibleName(loc(QStringLiteral("_register_question_custom")));
    input_->setTabChangesFocus(true);
    if (custom_) {
        input_->setPlainText(current_);
    }
    connect(input_, &QPlainTextEdit::textChanged, this, [this] {
        QString text = input_->toPlainText();
        // A line break ends the question.
        if (text.contains(u'\n')) {
            text.remove(u'\n');
            const QSignalBlocker block(input_);
            input_->setPlainText(text);
            input_->clearFocus();
        }
        current_ = text.trimmed();
    });
    table_->setGeometry(rect());
}

void SecretQuestionsViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    if (table_) {
        table_->setGeometry(rect());
    }
}

int SecretQuestionsViewController::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? kQuestionCount : (custom_ ? 2 : 1);
}

int SecretQuestionsViewController::heightForRow(platform::ui::TableView& table,
                                                platform::ui::IndexPath index) {
    if (index.section == 1) {
        return index.row == 1 ? kCustomInputHeight : table.rowHeight();
    }
    QFont font;
    font.setPixelSize(15);
    return QFontMetrics(font)
               .boundingRect(QRect(0, 0, std::max(100, table.width() - 60), 200), Qt::TextWordWrap,
                             questions().value(index.row))
               .height() +
           30;
}

platform::ui::TableCell* SecretQuestionsViewController::cellForRow(platform::ui::TableView&,
                                                                   platform::ui::IndexPath index) {
    auto* cell = new platform::ui::TableCell;
    cell->setBackgroundColor(Qt::white);
    if (index.section == 0) {
        cell->setObjectName(QStringLiteral("question%1").arg(index.row));
        cell->textLabel()->setText(questions().value(index.row));
        cell->textLabel()->setWordWrap(true);
        cell->setAccessory(!custom_ && questions().value(index.row) == current_
                               ? platform::ui::CellAccessory::Checkmark
                               : platform::ui::CellAccessory::None);
    } else if (index.row == 0) {
        cell->setObjectName(QStringLiteral("questionCustom"));
        cell->textLabel()->setText(loc(QStringLiteral("_register_question_custom")));
        cell->setAccessory(custom_ ? platform::ui::CellAccessory::Checkmark
                                   : platform::ui::CellAccessory::None);
    } else {
        auto* layout = new QHBoxLayout(cell->contentView());
        layout->setContentsMargins(8, 4, 8, 4);
        input_->setParent(nullptr);
        layout->addWidget(input_);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        // The input outlives the row that holds it.
        connect(cell, &QObject::destroyed, input_, [input = input_] { Q_UNUSED(input); });
    }
    return cell;
}

void SecretQuestionsViewController::chooseQuestion(int index) {
    current_ = questions().value(index);
    if (custom_) {
        custom_ = false;
        input_->clearFocus();
        input_->setParent(this);
        input_->hide();
    }
    if (table_) {
        table_->reloadData();
    }
}

void SecretQuestionsViewController::chooseCustom() {
    if (custom_) {
        return;
    }
    custom_ = true;
    current_ = input_->toPlainText().trimmed();
    if (table_) {
        table_->reloadData();
    }
    QTimer::singleShot(400, input_, [input = input_] { input->setFocus(); });
}

void SecretQuestionsViewController::didSelectRow(platform::ui::TableView& table,
                                                 platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    if (index.section == 0) {
        chooseQuestion(index.row);
    } else if (index.row == 0) {
        chooseCustom();
    }
}

void SecretQuestionsViewController::onBack() {
    if (!goBack()) {
        uikit::BaseViewController::onBack();
    }
}

bool SecretQuestionsViewController::goBack() {
    const QString answer = (custom_ ? input_->toPlainText() : current_).trimmed();
    if (answer.isEmpty()) {
        alert(loc(QStringLiteral("_register_question_choose")), QString());
        return true; // stays
    }
    if (selected_) {
        selected_(answer);
    }
    return false;
}

// ---- Registration ---------------------------------------------------------------------------------------

KvimRegisterViewController::KvimRegisterViewController() {
    setObjectName(QStringLiteral("kvimRegister"));
    setTitle(loc(QStringLiteral("_register_title")));
    TableFieldsLoader::Delegate delegate;
    delegate.customViewForName = [this](const QString& id) { return customView(id); };
    delegate.customActionForField = [this](const QString& id) {
        if (id != QLatin1String("_register_question") || !navigationStack()) {
            return;
        }
        QPointer<KvimRegisterViewController> guard(this);
        navigationStack()->push(new SecretQuestionsViewController(
            [guard](const QString& q) {
                if (guard) {
                    guard->questionSelected(q);
                }
            },
            form_->valueForFieldId(QStringLiteral("_register_question"))));
    };
    delegate.showPickerForField = [this](const QString& id) { showPicker(id); };
    delegate.showDatePickerForField = [this](const QString& id) { showDatePicker(id); };
    delegate.customFieldBecomesFirstResponder = [this](const QString& id) {
        if (id == QLatin1String("_register_captcha") && captchaField_) {
            captchaField_->setFocus();
        }
    };
    delegate.returnPressed = [this](QLineEdit* field) {
        if (!form_->nextResponder(field->objectName())) {
            field->clearFocus();
        }
    };
    form_ = new TableFieldsLoader(QStringLiteral(":/forms/KvimRegisterFields.plist"), delegate, this);
    manager_ = new RegisterManager(this);
    connect(manager_, &RegisterManager::startComplete, this, &KvimRegisterViewController::onStartComplete);
    connect(manager_, &RegisterManager::registrationComplete, this,
            &KvimRegisterViewController::onRegistrationComplete);
    connect(&platform::NetworkState::instance(), &platform::NetworkState::changed, this,
            [this](bool reachable) {
                if (reachable && !captchaShown_) {
                    startManager();
                }
            });
    if (platform::NetworkState::instance().isReachable()) {
        startManager();
    }
    logStatus(QStringLiteral("Open"));
}

KvimRegisterViewController::~KvimRegisterViewController() {
    delete sexPicker_;
    delete domainPicker_;
    delete datePicker_;
}

void KvimRegisterViewController::startManager() {
    manager_->doStart();
}

void KvimRegisterViewController::loadView() {
    setNavbarTitle(loc(QStringLiteral("_register_title")));
    setStyleSheet(QStringLiteral("#kvimRegister { background: rgb(239,239,239); }"));
    setAttribute(Qt::WA_StyledBackground);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("kvimRegisterTable"));
    table_->setDataSource(form_);
    table_->setDelegate(form_);
    form_->setTable(table_);

    form_->setValue(loc(QStringLiteral("_register_sex_1")), QStringLiteral("_register_sex"));
    form_->setValue(loc(QStringLiteral("_register_question_0")), QStringLiteral("_register_question"));
    // The first domain stands in the row from the start, so that a form left as it is names a real one.
    const QStringList domains = platform::Config::instance().list(
        QStringLiteral("kvim"), QStringLiteral("domains"), {QStringLiteral("korvel.invalid")});
    form_->setValue(QStringLiteral("@") + domains.value(0), QStringLiteral("_register_domain"));

    sexPicker_ = new uikit::KVPickerView;
    sexPicker_->setObjectName(QStringLiteral("registerSexPicker"));
    sexPicker_->pickerView()->addItems(
        {loc(QStringLiteral("_register_sex_1")), loc(QStringLiteral("_register_sex_2"))});
    sexPicker_->pickerView()->setCurrentRow(0);
    domainPicker_ = new uikit::KVPickerView;
    domainPicker_->setObjectName(QStringLiteral("registerDomainPicker"));
    domainPicker_->pickerView()->addItems(domains);
    domainPicker_->pickerView()->setCurrentRow(0);
    calendar_ = new QCalendarWidget;
    calendar_->setObjectName(QStringLiteral("registerBirthday"));
    calendar_->setMaximumDate(QDate::currentDate());
    calendar_->setSelectedDate(QDate::currentDate().addYears(-18));
    calendar_->setGridVisible(false);
    calendar_->setLocale(QLocale(QLocale::Russian));
    datePicker_ = new platform::ui::PickerPanel(calendar_);
    datePicker_->setObjectName(QStringLiteral("registerDatePicker"));
    birthday_ = calendar_->selectedDate();
    form_->setValue(birthdayText(birthday_), QStringLiteral("_register_birthsday"));
    for (uikit::KVPickerView* p : {sexPicker_, domainPicker_}) {
        connect(p, &uikit::KVPickerView::doneSelected, this, [this] { pickerDone(); });
        connect(p, &uikit::KVPickerView::cancelSelected, this, [this] { pickerCancel(); });
    }
    connect(datePicker_, &platform::ui::PickerPanel::done, this, [this] { pickerDone(); });
    connect(datePicker_, &platform::ui::PickerPanel::cancelled, this, [this] { pickerCancel(); });
    table_->setGeometry(rect());
    table_->reloadData();
}

void KvimRegisterViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    // The new-user screens hide the bar; this form needs its title and its way back.
    if (navigationStack() && navigationStack()->isBarHidden()) {
        navigationStack()->setBarHidden(false);
    }
    if (table_) {
        table_->reloadData();
    }
}

void KvimRegisterViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    if (table_) {
        table_->setGeometry(rect());
    }
}

QWidget* KvimRegisterViewController::customView(const QString& fieldId) {
    if (fieldId == QLatin1String("_register_next")) {
        auto* holder = new QWidget;
        holder->setMinimumHeight(60);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(10, 0, 10, 3);
        auto* button = uikit::kvButtonWithCommonAttributesWithFrame({}, 276, holder);
        button->setObjectName(QStringLiteral("registerContinue"));
        button->setText(loc(QStringLiteral("_continue")));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMinimumHeight(57);
        layout->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this] { onRegister(); });
        return holder;
    }
    if (fieldId == QLatin1String("_register_captcha")) {
        auto* holder = new QWidget;
        holder->setMinimumHeight(50);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(10, 0, 10, 0);
        layout->setSpacing(20);
        auto* image = new QLabel;
        image->setObjectName(QStringLiteral("captchaImage"));
        image->setFixedSize(140, 50);
        image->setAlignment(Qt::AlignCenter);
        image->setStyleSheet(QStringLiteral("background: white; border-radius: 10px;"));
        image->setAccessibleName(loc(QStringLiteral("_register_captcha_picture")));
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("captchaField"));
        field->setPlaceholderText(loc(QStringLiteral("_register_captcha_placeholder")));
        field->setAccessibleName(loc(QStringLiteral("_register_captcha_placeholder")));
        field->setMinimumHeight(50);
        field->setStyleSheet(QStringLiteral("background: white; border-radius: 10px; padding: 0 12px;"));
        connect(field, &QLineEdit::returnPressed, this, [this] { onRegister(); });
        layout->addWidget(image);
        layout->addWidget(field, 1);
        captchaImage_ = image;
        captchaField_ = field;
        return holder;
    }
    if (fieldId == QLatin1String("_register_agreement")) {
        auto* holder = new QWidget;
        holder->setMinimumHeight(50);
        auto* layout = new QHBoxLayout(holder);
        auto* link = new uikit::KVLinkButton(loc(QStringLiteral("_register_agreement_link")));
        link->setObjectName(QStringLiteral("registerAgreement"));
        link->setFocusPolicy(Qt::StrongFocus);
        layout->addStretch();
        layout->addWidget(link);
        layout->addStretch();
        connect(link, &QAbstractButton::clicked, this, [] {
            // The agreement's page on the help site; the configuration may name another.
            AuthWebViewController::presentModalWithUrlString(platform::Config::instance().string(
                QStringLiteral("kvim"), QStringLiteral("agreement"),
                QStringLiteral("https://help.korvel.invalid/mail-help/UA")));
        });
        return holder;
    }
    return nullptr;
}

void KvimRegisterViewController::showPicker(const QString& fieldId) {
    if (fieldId == QLatin1String("_register_sex")) {
        openInputView(fieldId, sexPicker_);
    } else if (fieldId == QLatin1String("_register_domain")) {
        openInputView(fieldId, domainPicker_);
    }
}

void KvimRegisterViewController::showDatePicker(const QString& fieldId) {
    if (fieldId == QLatin1String("_register_birthsday")) {
        openInputView(fieldId, datePicker_);
    }
}

void KvimRegisterViewController::openInputView(const QString& fieldId, QWidget* picker) {
    auto* cell = qobject_cast<uikit::KVPickerCell*>(form_->cellForFieldId(fieldId));
    if (!cell) {
        return;
    }
    openPicker_ = fieldId;
    cell->setInputView(picker);
    cell->becomeFirstResponder();
}

void KvimRegisterViewController::pickerDone() {
    // The picker closes before the row takes its value: the form's reload would otherwise move the
    // row's focus on to another field while the picker still stands.
    const QString field = openPicker_;
    QString value;
    if (field == QLatin1String("_register_sex")) {
        if (QListWidgetItem* item = sexPicker_->pickerView()->currentItem()) {
            value = item->text();
        }
    } else if (field == QLatin1String("_register_domain")) {
        if (QListWidgetItem* item = domainPicker_->pickerView()->currentItem()) {
            value = QStringLiteral("@") + item->text();
        }
    } else if (field == QLatin1String("_register_birthsday")) {
        birthday_ = calendar_->selectedDate();
        value = birthdayText(birthday_);
    }
    pickerCancel();
    if (!value.isEmpty()) {
        form_->setValue(value, field);
    }
}

void KvimRegisterViewController::pickerCancel() {
    // The focus may be in the picker itself, after a click on it.
    if (auto* cell = qobject_cast<uikit::KVPickerCell*>(form_->cellForFieldId(openPicker_))) {
        cell->resignFirstResponder();
    } else if (platform::ui::TableCell* other = form_->cellForFieldId(openPicker_)) {
        other->clearFocus();
    }
    openPicker_.clear();
}

void KvimRegisterViewController::questionSelected(const QString& question) {
    const QString q = question.trimmed();
    form_->setValue(q.isEmpty() ? loc(QStringLiteral("_register_question_0")) : q,
                    QStringLiteral("_register_question"));
}

QVariantMap KvimRegisterViewController::collectParams() {
    auto value = [this](const char* id) { return form_->valueForFieldId(QLatin1String(id)); };
    return {{QStringLiteral("Username"), value("_register_login")},
            {QStringLiteral("RegistrationDomain"), value("_register_domain")},
            {QStringLiteral("Password"), value("_register_password")},
            {QStringLiteral("Password_Verify"), value("_register_password_again")},
            {QStringLiteral("FirstName"), value("_register_name")},
            {QStringLiteral("LastName"), value("_register_last_name")},
            {QStringLiteral("Password_Question"), value("_register_question")},
            {QStringLiteral("Password_Answer"), value("_register_answer")},
            {QStringLiteral("security_image_answer"), captchaField_ ? captchaField_->text() : QString()},
            {QStringLiteral("BirthDate"), birthday_.isValid() ? birthday_ : QDate::currentDate()},
            {QStringLiteral("Sex"), value("_register_sex") == loc(QStringLiteral("_register_sex_1"))
                                        ? QStringLiteral("1")
                                        : QStringLiteral("2")}};
}

std::optional<std::pair<QString, unsigned>>
KvimRegisterViewController::validateRegisterParams(const QVariantMap& p) const {
    const QString login = p.value(QStringLiteral("Username")).toString();
    const QString password = p.value(QStringLiteral("Password")).toString();
    const QString again = p.value(QStringLiteral("Password_Verify")).toString();
    static const QRegularExpression loginPattern(
        QStringLiteral("^[A-Za-z0-9._-]{%1,%2}$").arg(kLoginMin).arg(kLoginMax));
    auto fails = [](const char* key, unsigned flags, const QString& text = {}) {
        return std::optional<std::pair<QString, unsigned>>(
            {text.isEmpty() ? loc(QLatin1String(key)) : text, flags});
    };
    if (!loginPattern.match(login).hasMatch()) {
        return fails("", 1,
                     loc(QStringLiteral("_register_error_empty_username")).arg(kLoginMin).arg(kLoginMax));
    }
    if (password.size() < 6) {
        return fails("_register_error_empty_password", 4);
    }
    if (password == login) {
        return fails("_register_error_password_is_name_error", 4);
    }
    if (again.isEmpty()) {
        return fails("_register_error_empty_password_confirm", 8);
    }
    if (again != password) {
        return fails("_register_error_passwords_not_match", 12);
    }
    const struct {
        const char* key;
        const char* message;
        unsigned flags;
    } required[] = {{"FirstName", "_register_error_empty_first_name", 16},
                    {"LastName", "_register_error_empty_last_name", 32},
                    {"Sex", "_register_error_empty_sex", 128},
                    {"Password_Question", "_register_error_empty_question", 256},
                    {"Password_Answer", "_register_error_empty_answer", 512},
                    {"security_image_answer", "_register_error_empty_captcha", 0}};
    for (const auto& r : required) {
        if (p.value(QLatin1String(r.key)).toString().trimmed().isEmpty()) {
            return fails(r.message, r.flags);
        }
    }
    return std::nullopt;
}

void KvimRegisterViewController::showMessage(const QString& message, unsigned flags) {
    form_->setMessage(message, flags);
    if (flags == 0) {
        alert(loc(QStringLiteral("_register_error")), message);
        return;
    }
    if (const std::optional<platform::ui::IndexPath> row = form_->indexPathForFieldFlag(flags);
        row && table_) {
        table_->scrollToRow(*row, platform::ui::ScrollPosition::Top, true);
    }
}

bool KvimRegisterViewController::onRegister() {
    const QVariantMap params = collectParams();
    if (const auto failure = validateRegisterParams(params)) {
        showMessage(failure->first, failure->second);
        return false;
    }
    if (!platform::NetworkState::instance().isReachable()) {
        alert(QString(), loc(QStringLiteral("No internet connection")));
        return false;
    }
    // A waiting indicator the user can cancel, with this screen taking its answer.
    delete waiting_;
    waiting_ = new uikit::WaitingIndicator(QString(), loc(QStringLiteral("_register_wait_text")), this);
    waiting_->setCanCancel(true);
    connect(waiting_, &uikit::WaitingIndicator::cancelled, this, [this] { manager_->doCancel(); });
    waiting_->start();
    waiting_->alertView()->setObjectName(QStringLiteral("registerWait"));
    manager_->doRegister(params);
    return true;
}

void KvimRegisterViewController::onStartComplete(bool success) {
    if (success) {
        failedStarts() = 0;
        const QImage image = manager_->captchaImage();
        if (!image.isNull() && captchaImage_) {
            captchaImage_->setPixmap(
                QPixmap::fromImage(image.scaled(140, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            captchaShown_ = true;
        }
        return;
    }
    const int failures = ++failedStarts();
    if (failures <= kStartRetries) {
        // A service that keeps answering what cannot be used is asked less and less often.
        retry_ = platform::Clock::instance().callAfter(kRetryDelayMs << (failures - 1), this,
                                                       [this] { startManager(); });
        return;
    }
    failedStarts() = 0;
    alert(QString(), startFailureText());
}

QString KvimRegisterViewController::startFailureText() const {
    switch (manager_->captchaRefusal()) {
    case uikit::PictureRefusal::TooLarge:
        return loc(QStringLiteral("_register_error_captcha_too_large"));
    case uikit::PictureRefusal::NotAPicture:
    case uikit::PictureRefusal::FormatRefused:
    case uikit::PictureRefusal::Damaged:
        return loc(QStringLiteral("_register_error_captcha_not_picture"));
    case uikit::PictureRefusal::None:
        break;
    }
    return loc(QStringLiteral("No internet connection"));
}

void KvimRegisterViewController::updateCapthaImage() {
    if (captchaField_) {
        captchaField_->clear();
    }
    manager_->repeateGetCaptha();
    logStatus(QStringLiteral("ReCaptcha"));
}

void KvimRegisterViewController::onRegistrationComplete(bool success, int errorCode) {
    if (waiting_) {
        waiting_->stop();
        waiting_->deleteLater();
        waiting_ = nullptr;
    }
    if (success) {
        const QVariantMap params = collectParams();
        QString domain = params.value(QStringLiteral("RegistrationDomain")).toString();
        while (domain.startsWith(u'@')) {
            domain.remove(0, 1);
        }
        const QString address =
            params.value(QStringLiteral("Username")).toString() + QLatin1Char('@') + domain;
        QVariantMap details{{ProfilesManager::kScreenName, address},
                            {ProfilesManager::kPassword, params.value(QStringLiteral("Password"))},
                            {ProfilesManager::kService, QStringLiteral("kvim")},
                            {ProfilesManager::kAutoconnect, true}};
        ProfilesManager* manager = ProfilesManager::shared();
        const AccountPtr account = manager->initProfile(details);
        manager->saveOrUpdateProfile(details);
        if (account) {
            account->setJustRegistered(true);
            std::weak_ptr<OBJCIM_Profile> weak = account;
            QTimer::singleShot(kConnectDelayMs, ProfilesStatus::shared(), [weak] {
                if (AccountPtr a = weak.lock()) {
                    ProfilesStatus::shared()->connectProfileFromProfileCreator(a);
                }
            });
        }
        LoginManager::sharedInstance()->showTabBarControllerAnimated(true);
        logStatus(QStringLiteral("Success"));
        return;
    }
    if (manager_->requestDidFail()) {
        alert(QString(), loc(QStringLiteral("No internet connection")));
        return;
    }
    logStatus(errorCode == RegisterManager::WrongCaptcha ? QStringLiteral("WrongCaptcha")
              : errorCode == RegisterManager::UserExists ? QStringLiteral("ErrorUserExists")
                                                         : QStringLiteral("ErrorOther"));
    static const QHash<int, std::pair<const char*, unsigned>> refusals{
        {RegisterManager::ServerError, {"server_error", 0}},
        {RegisterManager::UserExists, {"user_exists", 1}},
        {RegisterManager::StorageError, {"storage_error", 0}},
        {RegisterManager::PasswordsNotMatch, {"passwords_not_match", 12}},
        {RegisterManager::PasswordEmpty, {"password_empty_error", 4}},
        {RegisterManager::PasswordIsDigits, {"password_is_digits_error", 12}},
        {RegisterManager::PasswordIsName, {"password_is_name_error", 4}},
        {RegisterManager::TooManyRegistrations, {"too_many_regs_error", 0}},
        {RegisterManager::BadIp, {"bad_ip_error", 0}},
        {RegisterManager::BadDomain, {"bad_domain_error", 2}},
        {RegisterManager::WrongCaptcha, {"wrong_captcha", 0}},
        {RegisterManager::BadBirthday, {"bad_birthday_error", 64}},
        {RegisterManager::BadCharacters, {"bad_characters_error", 0}}};
    // Any refusal may bring a new picture; the old one is then no longer valid.
    if (errorCode == RegisterManager::WrongCaptcha || manager_->captchaLinkUpdated()) {
        updateCapthaImage();
    }
    const auto it = refusals.find(errorCode);
    if (it == refusals.end()) {
        // Unknown refusals say so, with the service's status.
        showMessage(manager_->errorDescription(), 0);
        return;
    }
    showMessage(loc(QStringLiteral("_register_error_%1").arg(QLatin1String(it->first))), it->second);
}

} // namespace accounts
