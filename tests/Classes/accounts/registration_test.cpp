// Registering a KVIM mailbox against the loopback sign-up service: how the form is encoded and the
// service's answers read, the checks made before sending, the refusals shown at their fields (a wrong
// captcha brings a new picture), and a registration that signs in to the new mailbox with the very
// password typed, "+" included.
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/registration/kvimregister.h"
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tableview.h"
#include "testnet/kvim/kvimserver.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>

using accounts::KvimRegisterViewController;
using accounts::RegisterManager;
using tivra::test::waitUntil;

namespace {

TEST(RegistrationForm, ValuesAreEncodedInWindows1251WithEveryReservedCharacterEscaped) {
    EXPECT_EQ(RegisterManager::stringFromParam(QStringLiteral("a+b&c=d /")),
              QByteArray("a%2Bb%26c%3Dd%20%2F"));
    EXPECT_EQ(RegisterManager::stringFromParam(QStringLiteral("Иван Ёж")),
              QByteArray("%C8%E2%E0%ED%20%A8%E6"));
    // A character that windows-1251 lacks is refused, never sent as something else.
    EXPECT_FALSE(RegisterManager::stringFromParam(QStringLiteral("привет 😀")));

    RegisterManager manager;
    const std::optional<QByteArray> query = manager.regParamsFromDictionary(
        {{QStringLiteral("Username"), QStringLiteral("newbie")}, {QStringLiteral("Count"), 7}});
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->startsWith("zevazaduzad=1&ID=&Count=&Username=newbie&RegistrationDomain=&"));
    EXPECT_TRUE(query->endsWith("&security_image_answer=&B1=&"));
}

TEST(RegistrationForm, TheServiceStatusBecomesAnErrorCodeAndOnlyKnownStatusesAreNamed) {
    const struct {
        int status;
        int code;
    } cases[] = {{0, 0},   {78, 2},   {101, 3},  {114, 4},   {150, 5},   {152, 6}, {154, 7}, {155, 8},
                 {175, 9}, {555, 10}, {573, 11}, {4004, 12}, {5005, 13}, {7, 1},   {12, 1},  {999, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(RegisterManager::errorCodeForStatus(c.status), c.code) << c.status;
    }
    using Pairs = QHash<QString, QString>;
    EXPECT_EQ(RegisterManager::parseXmlData(R"(<r><param name="status" value="0"/></r>)"),
              (Pairs{{QStringLiteral("status"), QStringLiteral("0")}}));
    // The first of a name given twice counts; nested, half and non-ASCII params are dropped.
    EXPECT_EQ(RegisterManager::parseXmlData(R"(<r><param name="ID" value="1"/><param name="ID" value="2"/>)"
                                            R"(<x><param name="deep" value="1"/></x><param name="half"/>)"
                                            R"(<param name="n" value="ж"/></r>)"),
              (Pairs{{QStringLiteral("ID"), QStringLiteral("1")}}));
    EXPECT_TRUE(RegisterManager::parseXmlData("not xml at all").isEmpty());
    EXPECT_TRUE(RegisterManager::parseXmlData(
                    R"(<!DOCTYPE r [<!ENTITY e "0">]><r><param name="status" value="&e;"/></r>)")
                    .isEmpty());
}

class RegistrationTest : public signintest::SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        kvim = net->service<testnet::kvim::KvimServer>(QStringLiteral("kvim"));
        start();
        showWindow();
        screen = new KvimRegisterViewController;
        accounts::LoginManager::sharedInstance()->newUserNavigationController()->push(screen, false);
        screen->loadViewIfNeeded();
    }
    void fill(const QString& login, const QString& password) {
        accounts::TableFieldsLoader* form = screen->form();
        form->setValue(login, QStringLiteral("_register_login"));
        form->setValue(password, QStringLiteral("_register_password"));
        form->setValue(password, QStringLiteral("_register_password_again"));
        form->setValue(QStringLiteral("Пётр"), QStringLiteral("_register_name"));
        form->setValue(QStringLiteral("Сидоров"), QStringLiteral("_register_last_name"));
        form->setValue(QStringLiteral("Барсик"), QStringLiteral("_register_answer"));
    }
    QList<platform::ui::AlertView*> alerts() const {
        QList<platform::ui::AlertView*> out;
        for (platform::ui::AlertView* a : window->findChildren<platform::ui::AlertView*>()) {
            if (a->isVisible() && a->objectName() != QLatin1String("registerWait")) {
                out << a;
            }
        }
        return out;
    }
    void closeAlerts() {
        for (platform::ui::AlertView* a : alerts()) {
            delete a;
        }
    }

    testnet::kvim::KvimServer* kvim = nullptr;
    KvimRegisterViewController* screen = nullptr;
};

TEST_F(RegistrationTest, TheChecksBeforeSendingMarkTheirFields) {
    fill(QStringLiteral("newbie"), QStringLiteral("secret1"));
    screen->captchaField()->setText(QStringLiteral("1234"));
    const QVariantMap good = screen->collectParams();
    EXPECT_FALSE(screen->validateRegisterParams(good));
    EXPECT_EQ(good.value("RegistrationDomain").toString(), QStringLiteral("@example.test")); // preset
    EXPECT_EQ(good.value("BirthDate").toDate(), screen->currentBirthday());
    const struct {
        const char* key;
        QString value;
        unsigned flags; // 99: passes
    } cases[] = {
        {"Username", QStringLiteral("abc"), 1},
        {"Username", QString(31, u'a'), 99},
        {"Username", QString(32, u'a'), 1},
        {"Username", QStringLiteral("new bie"), 1},
        {"Username", QStringLiteral("new@bie"), 1},
        {"Password", QStringLiteral("12345"), 4},
        {"Password", QStringLiteral("newbie"), 4},
        {"Password_Verify", QString(), 8},
        {"Password_Verify", QStringLiteral("secret2"), 12},
        {"LastName", QStringLiteral("  "), 32},
        {"security_image_answer", QString(), 0},
    };
    for (const auto& c : cases) {
        QVariantMap p = good;
        p.insert(QLatin1String(c.key), c.value);
        if (QLatin1String(c.key) == QLatin1String("Password") && c.value != QLatin1String("12345")) {
            p.insert(QStringLiteral("Password_Verify"), c.value);
        }
        const auto failure = screen->validateRegisterParams(p);
        if (c.flags == 99) {
            EXPECT_FALSE(failure) << c.key;
            continue;
        }
        ASSERT_TRUE(failure) << c.key << " " << c.value.toStdString();
        EXPECT_EQ(failure->second, c.flags) << c.key;
    }
    QVariantMap shortLoginForm = good;
    shortLoginForm.insert(QStringLiteral("Username"), QStringLiteral("abc"));
    const auto shortLogin = screen->validateRegisterParams(shortLoginForm);
    ASSERT_TRUE(shortLogin);
    EXPECT_EQ(shortLogin->first, uikit::loc(QStringLiteral("_register_error_empty_username")).arg(4).arg(31));
}

// A marked field's message stands below its label and box: neither is covered, and the box keeps to the
// row's top part, where it stands without a message.
TEST_F(RegistrationTest, AFieldsMessageCoversNeitherItsLabelNorItsBox) {
    window->resize(360, 640);
    screen->onRegister(); // an empty form: the login is marked first
    closeAlerts();
    QApplication::processEvents();
    auto* cell = qobject_cast<uikit::TextInputCell*>(
        screen->form()->cellForFieldId(QStringLiteral("_register_login")));
    ASSERT_TRUE(cell);
    auto* message = cell->findChild<QLabel*>(QStringLiteral("fieldMessage"));
    ASSERT_TRUE(message && message->isVisible());
    ASSERT_FALSE(message->text().isEmpty());
    const auto inCell = [&](QWidget* w) { return QRect(w->mapTo(cell, QPoint()), w->size()); };
    const QRect label = inCell(cell->textLabel());
    const QRect box = inCell(cell->textField());
    const QRect banner = inCell(message);
    EXPECT_FALSE(cell->textLabel()->text().isEmpty());
    EXPECT_FALSE(label.intersects(banner));
    EXPECT_FALSE(box.intersects(banner));
    EXPECT_LE(box.height(), 50);
}

TEST_F(RegistrationTest, RefusalsMarkTheirFieldsAndAValidFormSignsInWithTheTypedPassword) {
    QList<std::pair<QString, QVariantMap>> events;
    ProfilesStatus::setEventLogger([&](const QString& type, const QString& subType, const QVariantMap& info) {
        if (subType.isEmpty()) {
            events.append({type, info});
        }
    });
    const auto noLogger = qScopeGuard([] { ProfilesStatus::setEventLogger({}); });
    ASSERT_TRUE(waitUntil(
        [&] { return screen->captchaImage() && !screen->captchaImage()->pixmap().isNull(); }, 10000));
    const QString password = QStringLiteral("pa+ss&w=rd");
    fill(QStringLiteral("newbie"), password);

    // A wrong code: a new picture is asked for and the field is emptied.
    const QString firstPicture = screen->registerManager()->securityImageId();
    screen->captchaField()->setText(QStringLiteral("0"));
    ASSERT_TRUE(screen->onRegister());
    // A waiting indicator that can be cancelled shows while the service answers, and goes with its answer.
    ASSERT_TRUE(screen->waitingAlert());
    EXPECT_EQ(screen->waitingAlert()->objectName(), QStringLiteral("registerWait"));
    EXPECT_EQ(screen->waitingAlert()->buttonCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }, 10000));
    EXPECT_FALSE(screen->waitingAlert());
    EXPECT_EQ(alerts().first()->message(), uikit::loc(QStringLiteral("_register_error_wrong_captcha")));
    closeAlerts();
    EXPECT_NE(screen->registerManager()->securityImageId(), firstPicture);
    EXPECT_TRUE(screen->captchaField()->text().isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] { return screen->registerManager()->state() == RegisterManager::CaptchaReceived; }, 10000));

    // A taken login marks the login row, no alert.
    kvim->setRegistrationRefusal(101);
    screen->captchaField()->setText(kvim->captchaAnswer());
    ASSERT_TRUE(screen->onRegister());
    ASSERT_TRUE(waitUntil([&] { return screen->form()->messageFlags() == 1; }, 10000));
    EXPECT_EQ(screen->form()->message(), uikit::loc(QStringLiteral("_register_error_user_exists")));
    EXPECT_TRUE(alerts().isEmpty());
    // A status the app does not know is said to be unknown, with its number.
    kvim->setRegistrationRefusal(7);
    screen->captchaField()->setText(kvim->captchaAnswer());
    ASSERT_TRUE(screen->onRegister());
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }, 10000));
    EXPECT_EQ(alerts().first()->message(),
              uikit::loc(QStringLiteral("ErrorRegisterManagerCodeUnknown")).arg(7));
    closeAlerts();

    kvim->setRegistrationRefusal(0);
    screen->captchaField()->setText(kvim->captchaAnswer());
    ASSERT_TRUE(screen->onRegister());
    ASSERT_TRUE(waitUntil([] { return accounts::LoginManager::sharedInstance()->isShowingTabBar(); }, 10000));
    ProfilesManager* m = ProfilesManager::shared();
    ASSERT_EQ(m->profilesCount(), 1);
    const AccountPtr account = m->profilesList().first();
    EXPECT_EQ(account->loginUid(), QStringLiteral("newbie@example.test"));
    EXPECT_TRUE(account->justRegistered());
    // The service got the password as typed, and the account signs in with it; its first sign-in is
    // reported once.
    ASSERT_TRUE(waitUntil([&] { return account->isConnected(); }, 15000));
    EXPECT_TRUE(kvim->lastRegistrationQuery().contains("Password=pa%2Bss%26w%3Drd&"));
    const QList<std::pair<QString, QVariantMap>> signedIn{
        {QStringLiteral("KvimRegistration"), {{QStringLiteral("Status"), QStringLiteral("SuccessLogin")}}}};
    EXPECT_EQ(events, signedIn);
    EXPECT_FALSE(account->justRegistered());
    ProfilesStatus::shared()->handleProfileAuthorizeSuccess(account);
    EXPECT_EQ(events, signedIn);
}

} // namespace

namespace {

// The form, from its first row to its last, and the secret-question screen with a ready question and
// with an own one fit in a small, the usual and a wide window: no text cut by its place, no button
// text touching its edges, no English word.
TEST_F(RegistrationTest, TheFormAndTheQuestionScreenFitInSmallAndWideWindows) {
    uikit::JeansStyle::install();
    ASSERT_TRUE(waitUntil([&] { return !screen->captchaImage()->pixmap().isNull(); }, 10000));
    auto look = [&](const QString& name) {
        QCoreApplication::processEvents();
        return signintest::layoutProblems(window.get(), name).toStdString();
    };
    // Half a page at a time from the top to the end of a screen's table: the audit sees only the rows in
    // sight.
    auto lookThrough = [&](const QString& name, platform::ui::TableView* table) {
        ASSERT_TRUE(table);
        table->scrollToTop();
        for (int page = 0;; ++page) {
            EXPECT_EQ(look(QStringLiteral("%1-%2").arg(name).arg(page)), "") << name.toStdString();
            const QPoint before = table->contentOffset();
            table->setContentOffset(before + QPoint(0, table->viewport()->height() / 2));
            if (table->contentOffset() == before || page == 20) {
                break;
            }
        }
        EXPECT_GE(table->contentOffset().y() + table->viewport()->height(), table->contentHeight())
            << name.toStdString() << ": the end was not reached";
    };
    platform::ui::NavigationStack* stack =
        accounts::LoginManager::sharedInstance()->newUserNavigationController();
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QCoreApplication::processEvents();
        lookThrough(QStringLiteral("register-") + at, screen->tableView());
        auto* questions = new accounts::SecretQuestionsViewController([](const QString&) {}, QString());
        stack->push(questions, false);
        ASSERT_TRUE(waitUntil([&] { return questions->isAppeared(); }));
        lookThrough(QStringLiteral("question-") + at, questions->findChild<platform::ui::TableView*>());
        questions->chooseCustom();
        lookThrough(QStringLiteral("question-own-") + at, questions->findChild<platform::ui::TableView*>());
        stack->pop(false);
        ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
    }
}

// Tab goes through every control of the form in order, rows out of sight included, and on to the bar's
// back button; Shift+Tab goes the same way back. Return or Space works the focused control: a picker row
// opens its picker, the question row its screen, whose list Tab reaches and whose row Return picks, and
// Continue runs the form's checks.
TEST_F(RegistrationTest, TabReachesEveryControlAndReturnOrSpaceWorksTheFocusedOne) {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto focused = [] {
        const QWidget* f = QApplication::focusWidget();
        return f ? f->objectName() : QString();
    };
    auto press = [](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
    };
    auto tabTo = [&](const QString& name) {
        for (int i = 0; i < 20 && focused() != name; ++i) {
            press(Qt::Key_Tab);
        }
        return focused() == name;
    };
    const QStringList controls = {
        "_register_login",           "field__register_domain", "_register_password",
        "_register_password_again",  "_register_name",         "_register_last_name",
        "field__register_birthsday", "field__register_sex",    "field__register_question",
        "_register_answer",          "captchaField",           "registerAgreement",
        "registerContinue"};
    QWidget* login = screen->findChild<QWidget*>(controls.first());
    ASSERT_TRUE(login);
    login->setFocus();
    QStringList forth;
    for (qsizetype i = 0; i <= controls.size(); ++i) {
        forth << focused();
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(forth, controls + QStringList{"barButton0"}) << forth.join(u' ').toStdString();
    ASSERT_TRUE(tabTo(controls.last()));
    QStringList back;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        back.prepend(focused());
        press(Qt::Key_Backtab);
    }
    EXPECT_EQ(back, controls);

    // A picker row opens its picker.
    auto sexPickerShown = [] {
        const QWidgetList all = QApplication::allWidgets();
        return std::any_of(all.begin(), all.end(), [](const QWidget* w) {
            return w->objectName() == QLatin1String("registerSexPicker") && w->isVisible();
        });
    };
    ASSERT_TRUE(tabTo(QStringLiteral("field__register_sex")));
    EXPECT_FALSE(sexPickerShown());
    press(Qt::Key_Space);
    EXPECT_TRUE(waitUntil(sexPickerShown));

    // The question row opens the questions. Tab reaches their list, where Down and Return pick the
    // second; further down the own question's row opens its input, which takes the focus and the typed
    // question; Tab leaves it for the bar's back button, which brings that question into the form.
    ASSERT_TRUE(tabTo(QStringLiteral("field__register_question")));
    press(Qt::Key_Return);
    platform::ui::NavigationStack* stack = screen->navigationStack();
    ASSERT_TRUE(waitUntil([&] { return stack->top() != screen && stack->top()->isAppeared(); }));
    auto* questions = qobject_cast<accounts::SecretQuestionsViewController*>(stack->top());
    ASSERT_TRUE(questions);
    ASSERT_TRUE(tabTo(QStringLiteral("secretQuestionsTable")));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(questions->customQuestion(), uikit::loc(QStringLiteral("_register_question_1")));
    auto* list = questions->findChild<platform::ui::TableView*>(QStringLiteral("secretQuestionsTable"));
    const platform::ui::IndexPath own{1, 0};
    for (int i = 0; i < 12 && list->selectedRow() != own; ++i) {
        press(Qt::Key_Down);
    }
    ASSERT_EQ(list->selectedRow(), own);
    press(Qt::Key_Return);
    EXPECT_TRUE(questions->showsCustomInput());
    ASSERT_TRUE(waitUntil([&] { return focused() == QLatin1String("customQuestion"); }));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Мой вопрос"));
    QApplication::sendEvent(QApplication::focusWidget(), &typed);
    ASSERT_TRUE(tabTo(QStringLiteral("barButton0")));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return stack->top() == screen && screen->isAppeared(); }));
    EXPECT_EQ(screen->form()->valueForFieldId(QStringLiteral("_register_question")),
              QStringLiteral("Мой вопрос"));

    // Continue runs the checks: the empty login is refused at its row.
    ASSERT_TRUE(tabTo(QStringLiteral("registerContinue")));
    EXPECT_EQ(screen->form()->messageFlags(), 0u);
    press(Qt::Key_Space);
    EXPECT_EQ(screen->form()->messageFlags(), 1u);
}

// A tapped row hands itself to the delegate by its kind: a choice, a list picker or a date picker; a
// text row keeps the tap.
TEST(RegistrationForm, ARowTapGoesToTheDelegateOfItsKind) {
    QStringList calls;
    accounts::TableFieldsLoader::Delegate delegate;
    delegate.customActionForField = [&](const QString& id) { calls << QStringLiteral("select ") + id; };
    delegate.showPickerForField = [&](const QString& id) { calls << QStringLiteral("picker ") + id; };
    delegate.showDatePickerForField = [&](const QString& id) { calls << QStringLiteral("date ") + id; };
    accounts::TableFieldsLoader form(QStringLiteral(":/forms/KvimRegisterFields.plist"), delegate);
    platform::ui::TableView table(platform::ui::TableStyle::Grouped);
    const struct {
        const char* id;
        const char* call;
    } rows[] = {{"_register_login", nullptr},
                {"_register_domain", "picker _register_domain"},
                {"_register_birthsday", "date _register_birthsday"},
                {"_register_sex", "picker _register_sex"},
                {"_register_question", "select _register_question"}};
    for (const auto& row : rows) {
        calls.clear();
        const std::optional<platform::ui::IndexPath> at =
            form.indexPathForFieldId(QString::fromLatin1(row.id));
        ASSERT_TRUE(at) << row.id;
        form.didSelectRow(table, *at);
        EXPECT_EQ(calls, row.call ? QStringList{QString::fromLatin1(row.call)} : QStringList()) << row.id;
    }
}

// A row grows with its value: a question of three lines makes the question row taller by those lines, and
// the row shows the whole of it; text rows and one-line values keep the usual height. The birthday row
// opens the date picker.
TEST_F(RegistrationTest, RowsGrowWithTheirValueAndTheBirthdayRowOpensTheDatePicker) {
    window->resize(360, 640);
    QCoreApplication::processEvents();
    accounts::TableFieldsLoader* form = screen->form();
    platform::ui::TableView* table = screen->tableView();
    const QString id = QStringLiteral("_register_question");
    const platform::ui::IndexPath at = *form->indexPathForFieldId(id);
    const platform::ui::IndexPath login = *form->indexPathForFieldId(QStringLiteral("_register_login"));
    form->setValue(QStringLiteral("Кличка"), id);
    const int oneLine = form->heightForRow(*table, at);
    EXPECT_GE(oneLine, 50);
    EXPECT_LT(oneLine, 60);
    form->setValue(QStringLiteral("Как звали собаку, которая жила у бабушки в деревне под Тверью, когда мне "
                                  "было семь лет и мы ездили туда каждое лето?"),
                   id);
    const int long_ = form->heightForRow(*table, at);
    const int line = QFontMetrics(form->cellForFieldId(id)->detailTextLabel()->font()).lineSpacing();
    EXPECT_GE(long_, oneLine + 2 * line - 4) << oneLine << " " << long_;
    EXPECT_EQ(form->heightForRow(*table, login), 50);
    table->reloadData();
    table->scrollToRow(at, platform::ui::ScrollPosition::Top, false);
    QCoreApplication::processEvents();
    QLabel* value = form->cellForFieldId(id)->detailTextLabel();
    ASSERT_TRUE(value->isVisible());
    EXPECT_GE(value->height(), value->heightForWidth(value->width()));
    EXPECT_EQ(
        signintest::layoutProblems(window.get(), QStringLiteral("register-long-question")).toStdString(), "");

    auto shown = [](const char* name) {
        const QWidgetList all = QApplication::allWidgets();
        return std::any_of(all.begin(), all.end(), [name](const QWidget* w) {
            return w->objectName() == QLatin1String(name) && w->isVisible();
        });
    };
    EXPECT_FALSE(shown("registerDatePicker"));
    form->didSelectRow(*table, *form->indexPathForFieldId(QStringLiteral("_register_birthsday")));
    EXPECT_TRUE(waitUntil([&] { return shown("registerDatePicker"); }));
    EXPECT_FALSE(shown("registerSexPicker"));
}

TEST(SecretQuestion, AnOwnQuestionOfBlanksIsRefusedAndAReadyOneReplacesTheOwn) {
    QString chosen;
    accounts::SecretQuestionsViewController screen([&](const QString& q) { chosen = q; },
                                                   QStringLiteral("Мой вопрос"));
    screen.resize(360, 640);
    screen.loadViewIfNeeded();
    EXPECT_TRUE(screen.showsCustomInput()); // a question of the user's own opens filled in
    EXPECT_EQ(screen.customInput()->toPlainText(), QStringLiteral("Мой вопрос"));
    screen.customInput()->setPlainText(QStringLiteral("   "));
    EXPECT_TRUE(screen.goBack()); // stays, and says why
    EXPECT_TRUE(chosen.isEmpty());
    platform::ui::AlertView* why = nullptr;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* alert = qobject_cast<platform::ui::AlertView*>(w)) {
            why = alert;
        }
    }
    ASSERT_TRUE(why);
    EXPECT_EQ(why->title(), uikit::loc(QStringLiteral("_register_question_choose")));
    why->dismiss(0, false);
    screen.chooseQuestion(2);
    EXPECT_FALSE(screen.showsCustomInput());
    EXPECT_FALSE(screen.goBack());
    EXPECT_EQ(chosen, uikit::loc(QStringLiteral("_register_question_2")));
}

} // namespace

// Each picker row opens its picker again and again: after Done, after Cancel and after Esc a click on the
// same row brings up its whole picker, the focus goes into no other field meanwhile, and a value chosen
// the second time reaches the row.
TEST_F(RegistrationTest, EveryPickerOpensAgainAfterItWasClosed) {
    window->resize(360, 640);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    accounts::TableFieldsLoader* form = screen->form();
    // Shown in full: the picker and its Done button stand in the window, not as an empty panel.
    auto shown = [this](const char* name) {
        const QWidgetList all = QApplication::allWidgets();
        return std::any_of(all.begin(), all.end(), [&](const QWidget* w) {
            if (w->objectName() != QLatin1String(name) || !w->isVisible() || w->window() != window.get()) {
                return false;
            }
            const QWidget* done = w->findChild<QWidget*>(QStringLiteral("pickerDone"));
            return w->height() > 100 && done && done->isVisible();
        });
    };
    auto button = [](const char* picker, const char* name) -> QWidget* {
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->objectName() == QLatin1String(picker) && w->isVisible()) {
                return w->findChild<QWidget*>(QLatin1String(name));
            }
        }
        return nullptr;
    };
    const struct {
        const char* field;
        const char* picker;
    } rows[] = {{"_register_sex", "registerSexPicker"},
                {"_register_domain", "registerDomainPicker"},
                {"_register_birthsday", "registerDatePicker"}};
    for (const auto& row : rows) {
        const QString id = QString::fromLatin1(row.field);
        for (const char* close : {"pickerDone", "pickerCancel", "Escape"}) {
            QTest::mouseClick(form->cellForFieldId(id), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return shown(row.picker); })) << row.field << " before " << close;
            if (QLatin1String(close) == QLatin1String("Escape")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                QWidget* b = button(row.picker, close);
                ASSERT_TRUE(b) << close;
                QTest::mouseClick(b, Qt::LeftButton);
            }
            ASSERT_TRUE(waitUntil([&] { return !shown(row.picker); })) << row.field << " " << close;
            EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()))
                << row.field << " " << close << " "
                << QApplication::focusWidget()->objectName().toStdString();
        }
    }
    // The second time, a choice still reaches its row.
    const QString sex = QStringLiteral("_register_sex");
    QTest::mouseClick(form->cellForFieldId(sex), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown("registerSexPicker"); }));
    auto* list = button("registerSexPicker", "pickerList");
    ASSERT_TRUE(list);
    qobject_cast<QListWidget*>(list)->setCurrentRow(1);
    QTest::mouseClick(button("registerSexPicker", "pickerDone"), Qt::LeftButton);
    EXPECT_EQ(form->valueForFieldId(sex), uikit::loc(QStringLiteral("_register_sex_2")));
}
