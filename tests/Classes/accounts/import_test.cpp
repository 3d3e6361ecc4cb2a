// The import of the previous version's folders, made by the fixture script from the old app's data
// model: two accounts with 55 history entries become two KVIM accounts and 55 stored rows with their
// unread counters; a name that leads out of its folder and a foreign connection folder are skipped; the
// folders go only after everything is stored; a run cut short after one contact leaves everything in
// place and the next start finishes without storing anything twice, as does a removal of the folders cut
// short; an empty folder ends at once; the progress screen fits small and wide windows.
#include "Classes/accounts/import/importscreen.h"
#include "Classes/accounts/import/profilesnatcher.h"
#include "Classes/accounts/websession/cipher.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/services/settings/settings.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/fileincidents.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/navigationstack.h"
#include "tests/Classes/accounts/support/signinfixture.h"
#include "tests/support/propertylists.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <functional>

using accounts::KVTivraProfileSnatcher;
using tivra::test::waitUntil;

namespace {

class ImportTest : public signintest::SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        previous = dir.filePath(QStringLiteral("previous"));
        // The old folders are inside the data folder, as they are by default.
        platform::AppFolders::setDataDir(dir.path());
        platform::Config::instance().set(QStringLiteral("import"), QStringLiteral("folder"), previous);
        KVTivraProfileSnatcher::resetForTesting();
        startEngine();
        start();
    }
    void TearDown() override {
        KVTivraProfileSnatcher::waitForTesting();
        KVTivraProfileSnatcher::resetForTesting();
        engine.reset();
        defaults.reset();
        platform::AppFolders::setDataDir({});
        SignInFixture::TearDown();
    }
    void startEngine() {
        engine.reset();
        defaults =
            std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("engine-defaults.dat")));
        engine = std::make_unique<KVMessageEngine>(dir.filePath(QStringLiteral("Documents")), *defaults);
        ASSERT_EQ(engine->start(), StoreStatus::Ok);
    }
    void makeFixture() {
        QProcess script;
        script.start(QStringLiteral("python3"),
                     {tivra::test::sourceDir() +
                          QStringLiteral("/tests/Classes/accounts/support/make_previous_version.py"),
                      previous, accounts::CryptoHelper::defaultKey()});
        ASSERT_TRUE(script.waitForFinished(30000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }
    static QString pid(const char* account, const char* contact) {
        return QLatin1String(account) + QStringLiteral("|mmp|") + QLatin1String(contact);
    }
    int stored(const QString& chat) const { return engine->store()->read().count(chat); }
    QList<KVMessage> rows(const QString& chat) const {
        return engine->store()->read().pageBefore(chat, {}, 0, 1000);
    }
    // What the chats list shows of a chat: whether it is listed, and its unread count.
    static std::pair<bool, int> listed(const QString& chat) {
        const MCConversationModelHelper* counters = MCConversationModelHelper::shared();
        return {counters->isVisibleInChats(chat), int(counters->unreadMessagesCountForPid(chat))};
    }
    void runImport() {
        KVTivraProfileSnatcher::startImport();
        KVTivraProfileSnatcher::waitForTesting();
    }

    QString previous;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<KVMessageEngine> engine;
};

const char* const kIvan = "ivan@example.test";
const char* const kMaria = "maria@example.test";

TEST_F(ImportTest, TwoAccountsAndTheirHistoryArriveInOrderAndTheOldFoldersGo) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(KVTivraProfileSnatcher::hadFinishImport());
    // The foreign connection and the name that leads elsewhere are not accounts.
    const QList<KVTivraProfileSnatcher::AccountInfo> infos = KVTivraProfileSnatcher::snatchProfiles();
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos.first().password, QStringLiteral("ivan-demo"));
    QFile notes(previous + QStringLiteral("/Documents/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("kept");
    notes.close();

    runImport();
    ASSERT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    ProfilesManager* m = ProfilesManager::shared();
    ASSERT_EQ(m->profilesCount(), 2);
    const AccountPtr ivan = m->profileForUid(QLatin1String(kIvan), QStringLiteral("kvim"));
    ASSERT_TRUE(ivan);
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(stored(pid(kMaria, "olga@example.test")), 20);
    QList<KVMessage> all = rows(pid(kIvan, "sergey@example.test")) + rows(pid(kMaria, "olga@example.test"));
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const KVMessage& r) { return !r.outgoing; }), 11);
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const KVMessage& r) { return r.outgoing && r.state == 7; }),
        44);
    EXPECT_TRUE(
        std::all_of(all.begin(), all.end(), [](const KVMessage& r) { return r.wasRead && r.type == 100; }));
    // Newest first: the last entry of the old history is the newest row.
    const QList<KVMessage> sergey = rows(pid(kIvan, "sergey@example.test"));
    EXPECT_TRUE(sergey.first().text.startsWith(QStringLiteral("Сообщение 34")));
    // The old smile markup is decoded into the smile's code.
    EXPECT_FALSE(sergey.first().text.contains(QStringLiteral("<SMILE>")));
    EXPECT_TRUE(sergey.first().text.endsWith(QStringLiteral(" ура")));
    EXPECT_LT(sergey.last().time, sergey.first().time);
    ASSERT_TRUE(
        waitUntil([&] { return ivan->unreadCounts().value(QStringLiteral("sergey@example.test")) == 3; }));
    // Both chats join the chats list with the old app's counts; Olga, whom Maria's list lacks, too.
    const QString sergeyChat = pid(kIvan, "sergey@example.test");
    const QString olgaChat = pid(kMaria, "olga@example.test");
    EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3));
    EXPECT_EQ(listed(olgaChat), std::make_pair(true, 0));
    ConversationSaver::loadState();
    ASSERT_TRUE(waitUntil([&] {
        ConversationSaver::loadState();
        QStringList shown;
        for (const auto& model : MCConversationModelHelper::shared()->visibleConversationModels()) {
            shown << model->buddyPID();
        }
        shown.sort();
        return shown == QStringList{sergeyChat, olgaChat};
    }));

    EXPECT_TRUE(KVTivraProfileSnatcher::hadFinishImport());
    // The import is over, yet the contact list still shows its screen once: the user learns where the
    // accounts signing in came from.
    EXPECT_TRUE(accounts::KVImportViewController::shouldShow());
    EXPECT_FALSE(QFileInfo::exists(previous + QStringLiteral("/Documents/") + QLatin1String(kIvan)));
    // The folders that held the imported ones go once empty; what else lies there stays, with the
    // folders holding it.
    EXPECT_FALSE(QFileInfo::exists(previous + QStringLiteral("/Library")));
    EXPECT_TRUE(QFileInfo::exists(previous + QStringLiteral("/Documents/notes.txt")));

    // The accounts are there after a restart; a second start of the import in a later run does nothing.
    stop();
    startEngine();
    start();
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 2);
    EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3));
    EXPECT_EQ(listed(olgaChat), std::make_pair(true, 0));
    KVTivraProfileSnatcher::resetForTesting();
    runImport();
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3));
}

// An old app with hundreds of chats: they join the chats list a batch at a time, and a run cut short
// between two batches still lists every chat it stored; the next run lists the rest.
TEST_F(ImportTest, HundredsOfChatsJoinTheListAndARunCutShortListsWhatItStored) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kExtra = 450;
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib, sys, os, datetime\n"
                                 "d = os.path.join(sys.argv[1], 'Documents', 'ivan@example.test')\n"
                                 "for k in range(int(sys.argv[2])):\n"
                                 "    uid = 'extra%03d@example.test' % k\n"
                                 "    h = [{'t': 'Текст', 'd': datetime.datetime(2013, 5, 18, 9, 0, k % 60),"
                                 " 'ms': {'e': uid}, 'g': 0, 'c': 0}]\n"
                                 "    with open(os.path.join(d, uid + '.plist'), 'wb') as f:\n"
                                 "        plistlib.dump({'history': h}, f)\n"),
                  previous, QString::number(kExtra)});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    QStringList chats{pid(kIvan, "sergey@example.test"), pid(kMaria, "olga@example.test")};
    for (int k = 0; k < kExtra; ++k) {
        chats << pid(
            kIvan,
            QStringLiteral("extra%1@example.test").arg(k, 3, 10, QLatin1Char('0')).toLatin1().constData());
    }
    const auto count = [&](const std::function<bool(const QString&)>& test) {
        return int(std::count_if(chats.cbegin(), chats.cend(), test));
    };

    KVTivraProfileSnatcher::stopAfterContactsForTesting(301);
    runImport();
    EXPECT_EQ(count([&](const QString& chat) { return stored(chat) > 0; }), 301);
    EXPECT_EQ(count([&](const QString& chat) { return listed(chat).first; }), 301);

    KVTivraProfileSnatcher::resetForTesting();
    runImport();
    EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_EQ(count([&](const QString& chat) { return stored(chat) > 0 && listed(chat).first; }), kExtra + 2);
    EXPECT_EQ(listed(pid(kIvan, "sergey@example.test")), std::make_pair(true, 3));
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_TRUE(KVTivraProfileSnatcher::hadFinishImport());
}

TEST_F(ImportTest, ARunCutShortIsFinishedByTheNextStartWithoutAnyRowTwice) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    KVTivraProfileSnatcher::stopAfterContactsForTesting(1);
    runImport();
    EXPECT_FALSE(KVTivraProfileSnatcher::hasImportEnded());
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(stored(pid(kMaria, "olga@example.test")), 0);
    // Nothing was removed: the next start sees the same folders.
    EXPECT_FALSE(KVTivraProfileSnatcher::hadFinishImport());

    const QString sergeyChat = pid(kIvan, "sergey@example.test");
    EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3));

    // The next run of the app, as after a kill that came between Sergey's rows and his count: the
    // counts file does not know his chat yet.
    stop();
    engine.reset();
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Documents/UnreadCounts.plist"))));
    startEngine();
    start();
    KVTivraProfileSnatcher::resetForTesting();
    runImport();
    EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(stored(pid(kMaria, "olga@example.test")), 20);
    EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3));
    EXPECT_EQ(listed(pid(kMaria, "olga@example.test")), std::make_pair(true, 0));
    // A run after that one counts nothing twice.
    stop();
    startEngine();
    start();
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    KVTivraProfileSnatcher::resetForTesting();
    runImport();
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3));
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 2);
    EXPECT_TRUE(KVTivraProfileSnatcher::hadFinishImport());
}

TEST_F(ImportTest, AnAppThatEndsStopsTheImportBeforeItsNextContactAndTheNextStartFinishesIt) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    // The pass first asks the main thread for each account, which is busy here until the stop is made.
    KVTivraProfileSnatcher::startImport();
    // The app's end is what asks for the stop.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    KVTivraProfileSnatcher::waitForTesting();
    EXPECT_LT(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 0);
    EXPECT_FALSE(KVTivraProfileSnatcher::hadFinishImport());

    KVTivraProfileSnatcher::resetForTesting();
    runImport();
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(stored(pid(kMaria, "olga@example.test")), 20);
    EXPECT_TRUE(KVTivraProfileSnatcher::hadFinishImport());
}

TEST_F(ImportTest, ARemovalOfTheOldFoldersCutShortIsFinishedByTheNextStart) {
    const QString sergeyChat = pid(kIvan, "sergey@example.test");
    const QString documents = previous + QStringLiteral("/Documents/");
    // Three folders move aside: Ivan's history, Maria's, then the accounts; a kill may come between any
    // two moves or before what was moved is removed.
    for (int cut = 0; cut <= 3; ++cut) {
        makeFixture();
        ASSERT_FALSE(HasFatalFailure());
        KVTivraProfileSnatcher::resetForTesting();
        KVTivraProfileSnatcher::cutRemovalAfterMovesForTesting(cut);
        runImport();
        // Until the accounts folder has moved, the next start imports again.
        EXPECT_EQ(KVTivraProfileSnatcher::hadFinishImport(), cut == 3) << cut;
        EXPECT_EQ(QFileInfo::exists(documents + QLatin1String(kIvan)), cut == 0) << cut;

        KVTivraProfileSnatcher::resetForTesting();
        runImport();
        EXPECT_TRUE(KVTivraProfileSnatcher::hadFinishImport()) << cut;
        EXPECT_FALSE(QFileInfo::exists(documents + QLatin1String(kIvan))) << cut;
        EXPECT_FALSE(QFileInfo::exists(documents + QLatin1String(kMaria))) << cut;
        EXPECT_FALSE(QFileInfo::exists(KVTivraProfileSnatcher::removedFoldersPath())) << cut;
        EXPECT_EQ(stored(sergeyChat), 35) << cut;
        EXPECT_EQ(stored(pid(kMaria, "olga@example.test")), 20) << cut;
        EXPECT_EQ(listed(sergeyChat), std::make_pair(true, 3)) << cut;
    }
}

TEST_F(ImportTest, AnEmptyOldFolderEndsAtOnceAndKeepsTheFolder) {
    ASSERT_TRUE(QDir().mkpath(KVTivraProfileSnatcher::accountsDataStorageRootPath()));
    EXPECT_FALSE(KVTivraProfileSnatcher::hadFinishImport());
    KVTivraProfileSnatcher::startImport();
    EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 0);
    EXPECT_TRUE(QFileInfo(KVTivraProfileSnatcher::accountsDataStorageRootPath()).isDir());

    // The progress screen goes at its first look at the import.
    window = std::make_unique<platform::ui::Window>();
    window->resize(360, 640);
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window->setRootScreen(stack);
    window->show();
    auto* progress = new accounts::KVImportViewController;
    EXPECT_TRUE(accounts::KVImportViewController::isImportInProgress());
    stack->push(progress, false);
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }, 3000));
}

// An import that brought accounts and ended while the first start's tour covered the window waits with
// its screen until the tour is gone; then the screen fills its bar in sight and goes.
TEST_F(ImportTest, AnImportOverUnderTheTourShowsItsScreenOnceTheTourIsGone) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    runImport();
    ASSERT_TRUE(KVTivraProfileSnatcher::hasImportEnded());
    ASSERT_TRUE(KVTivraProfileSnatcher::foundAccountsThisRun());
    window = std::make_unique<platform::ui::Window>();
    window->resize(360, 640);
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window->setRootScreen(stack);
    // As at the start: the screen is pushed, then the tour presented, then the window shown.
    QPointer<accounts::KVImportViewController> progress = new accounts::KVImportViewController;
    stack->push(progress, false);
    stack->present(new platform::ui::Screen, false);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return progress && progress->isAppeared(); }));
    for (int tick = 0; tick < 3; ++tick) {
        progress->updateProgressBar();
    }
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->isDismissing());
    EXPECT_EQ(stack->depth(), 2);
    stack->dismiss(false);
    ASSERT_TRUE(waitUntil([&] { return !stack->presentedScreen(); }));
    ASSERT_TRUE(waitUntil([&] { return progress && progress->isDismissing(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }, 3000));
}

TEST_F(ImportTest, TheProgressScreenFitsInSmallAndWideWindows) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    uikit::JeansStyle::install();
    KVTivraProfileSnatcher::stopAfterContactsForTesting(1); // the screen stays while the import runs
    runImport();
    window = std::make_unique<platform::ui::Window>();
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window->setRootScreen(stack);
    window->show();
    stack->push(new accounts::KVImportViewController, false);
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->findChild<QWidget*>(QStringLiteral("importMessage")); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(signintest::layoutProblems(
                      window.get(), QStringLiteral("import-%1x%2").arg(size.width()).arg(size.height())),
                  QString())
            << size.width();
    }
}

// The sounds are off while the history arrives and come back as they were at the end, also when the
// switch was never set; a run cut short (as by a kill) leaves them off and the next start gives them back.
TEST_F(ImportTest, TheSoundsAreOffWhileTheHistoryArrivesAndComeBackAsTheyWere) {
    platform::UserDefaults& d = platform::UserDefaults::standard();
    const QString key = services::kPrefSoundsKey;
    const std::optional<bool> cases[] = {true, false, std::nullopt};
    for (const std::optional<bool> before : cases) {
        const std::string name = before ? (*before ? "on" : "off") : "unset";
        makeFixture();
        ASSERT_FALSE(HasFatalFailure());
        if (before) {
            d.setValue(key, *before);
        } else {
            d.remove(key);
        }
        KVTivraProfileSnatcher::resetForTesting();
        KVTivraProfileSnatcher::stopAfterContactsForTesting(1);
        runImport();
        EXPECT_TRUE(d.contains(key)) << name;
        EXPECT_FALSE(d.boolean(key, true)) << name;
        EXPECT_TRUE(accounts::KVImportViewController::isImportInProgress()) << name;

        KVTivraProfileSnatcher::resetForTesting();
        runImport();
        EXPECT_TRUE(KVTivraProfileSnatcher::hasImportEnded()) << name;
        EXPECT_TRUE(KVTivraProfileSnatcher::hadFinishImport()) << name;
        EXPECT_EQ(d.contains(key), before.has_value()) << name;
        EXPECT_EQ(d.boolean(key), before.value_or(false)) << name;
        EXPECT_FALSE(accounts::KVImportViewController::isImportInProgress()) << name;
    }
}

// The settings' hidden action writes one account of 25 contacts on the mail domains, 55 messages each,
// every fifth received, which the import brings in whole.
TEST_F(ImportTest, TheSampleDataOfTheHiddenActionIsImportedWhole) {
    ASSERT_TRUE(KVTivraProfileSnatcher::_testGen());
    const QList<KVTivraProfileSnatcher::AccountInfo> infos = KVTivraProfileSnatcher::snatchProfiles();
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos.first().connectionId, QStringLiteral("1_0"));
    EXPECT_EQ(QLatin1Char('@') + infos.first().domain, uikit::Utils::mailDomains().first());
    EXPECT_TRUE(infos.first().password.isEmpty());
    const QString address = infos.first().address();
    const QStringList contacts = KVTivraProfileSnatcher::contactsWithHistoryForAccount(address);
    ASSERT_EQ(contacts.size(), 25);
    runImport();
    ASSERT_TRUE(KVTivraProfileSnatcher::hasImportEnded());
    const QString chat = address + QStringLiteral("|mmp|") + contacts.last();
    const QList<KVMessage> all = rows(chat);
    ASSERT_EQ(all.size(), 55);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const KVMessage& r) { return !r.outgoing; }), 11);
    EXPECT_EQ(all.last().text, QStringLiteral("message 0"));
    EXPECT_FALSE(all.last().outgoing);
    for (const QString& contact : contacts) {
        EXPECT_EQ(stored(address + QStringLiteral("|mmp|") + contact), 55) << contact.toStdString();
    }
}

// The screen lies over a picture of what it covers. Each account fills the progress once: a progress of
// 1.0 while the import goes on (the first account's only contact stored) keeps the screen; once the import
// has ended it stays while the bar still moves, and goes only after a tick finds the bar at rest, its
// backdrop fading out onto the picture first.
TEST_F(ImportTest, TheProgressScreenGoesOnlyAtTheEndWithTheBarAtRestFadingOntoTheCoveredScreen) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    window = std::make_unique<platform::ui::Window>();
    window->resize(360, 640);
    auto* list = new platform::ui::Screen;
    list->setAttribute(Qt::WA_StyledBackground);
    list->setStyleSheet(QStringLiteral("background: rgb(10,200,30);"));
    auto* stack = new platform::ui::NavigationStack(list);
    window->setRootScreen(stack);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    KVTivraProfileSnatcher::stopAfterContactsForTesting(1);
    runImport();
    ASSERT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    auto* screen = new accounts::KVImportViewController(stack);
    EXPECT_EQ(screen->backImage().size(), stack->size());
    EXPECT_EQ(screen->backImage().pixelColor(180, 400), QColor(10, 200, 30));
    stack->push(screen, false);
    ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
    ASSERT_TRUE(waitUntil([&] { return !screen->progressBar()->isAnimating(); }, 10000));
    screen->updateProgressBar();
    EXPECT_FALSE(screen->isDismissing());
    EXPECT_EQ(screen->gradOpacity(), 1.0);

    // The bar set back, so that the end has it move again, as the bar does.
    instant.reset();
    screen->progressBar()->setProgressValue(0.8, false);
    KVTivraProfileSnatcher::resetForTesting();
    runImport();
    ASSERT_TRUE(KVTivraProfileSnatcher::hasImportEnded());
    screen->updateProgressBar();
    EXPECT_TRUE(screen->progressBar()->isAnimating());
    EXPECT_FALSE(screen->isDismissing());
    ASSERT_TRUE(waitUntil([&] { return !screen->progressBar()->isAnimating(); }, 10000));
    QPointer<accounts::KVImportViewController> guard(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isDismissing(); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return guard && guard->gradOpacity() < 0.7 && guard->gradOpacity() > 0.0; }));
    EXPECT_EQ(signintest::layoutProblems(window.get(), QStringLiteral("import-fading")), QString());
    EXPECT_EQ(stack->depth(), 2);
    ASSERT_TRUE(waitUntil([&] { return stack->depth() == 1; }, 3000));
}

// Every file below `root` with its size, links as where they lead.
QMap<QString, qint64> treeOf(const QString& root) {
    QMap<QString, qint64> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        files.insert(info.filePath().mid(root.size()), info.isSymLink() ? -1 : info.size());
    }
    return files;
}

struct PlantedLink {
    const char* name;      // of the case
    const char* path;      // below the old folder: moved out, and a link to it left in its place
    int ivanRows;          // Ivan's stored rows afterwards
    bool accountsImported; // whether the accounts are made
};

class ImportLinkTest : public ImportTest, public ::testing::WithParamInterface<PlantedLink> {};

// A link anywhere in the old folders is never followed: what it leads to outside the data folder is
// neither read, nor moved, nor removed, whatever the import does with the rest.
TEST_P(ImportLinkTest, NothingOutsideTheDataFolderIsReadMovedOrRemoved) {
    const PlantedLink planted = GetParam();
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString place = previous + u'/' + QLatin1String(planted.path);
    ASSERT_TRUE(QDir().mkpath(outside));
    if (QFileInfo::exists(place)) {
        ASSERT_TRUE(QDir().rename(place, outside + QStringLiteral("/target")));
    } else {
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/target/keep")));
        QFile keep(outside + QStringLiteral("/target/keep/file.txt"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly) && keep.write("mine") == 4);
    }
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/target"), place));
    const QMap<QString, qint64> before = treeOf(outside);
    ASSERT_FALSE(before.isEmpty());

    for (int run = 0; run < 2; ++run) { // the import runs again at the next start
        KVTivraProfileSnatcher::resetForTesting();
        runImport();
        EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
        EXPECT_EQ(treeOf(outside), before) << planted.path;
    }
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), planted.ivanRows) << planted.path;
    EXPECT_EQ(bool(ProfilesManager::shared()->profileForUid(QLatin1String(kMaria), QStringLiteral("kvim"))),
              planted.accountsImported)
        << planted.path;
    EXPECT_TRUE(QFileInfo(place).isSymLink() || !QFileInfo::exists(place)) << planted.path;
}

INSTANTIATE_TEST_SUITE_P(
    Places, ImportLinkTest,
    ::testing::Values(PlantedLink{"MovedAside", ".imported", 35, true},
                      PlantedLink{"Documents", "Documents", 0, true},
                      PlantedLink{"AccountHistory", "Documents/ivan@example.test", 0, true},
                      PlantedLink{"Library", "Library", 0, false},
                      PlantedLink{"AccountFolder", "Library/Application Support/Accounts/6F1C2A90-0001", 0,
                                  true}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.name); });

// The old folders where the configuration points outside the data folder are read, and stay.
TEST_F(ImportTest, OldFoldersOutsideTheDataFolderAreImportedAndLeftInPlace) {
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    platform::Config::instance().set(QStringLiteral("import"), QStringLiteral("folder"), elsewhere);
    previous = elsewhere;
    platform::AppFolders::setDataDir(dir.filePath(QStringLiteral("data")));
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    const QMap<QString, qint64> before = treeOf(elsewhere);
    runImport();
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 35);
    EXPECT_EQ(treeOf(elsewhere), before);
}

// A history of years with one contact (50,000 entries, more values than a whole-file parse may make) is
// imported whole, a piece at a time, and nothing is set aside.
TEST_F(ImportTest, ALongHistoryIsImportedWholeAPieceAtATime) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    const QString path = previous + QStringLiteral("/Documents/") + QLatin1String(kIvan) +
                         QStringLiteral("/sergey@example.test.plist");
    QProcess script;
    script.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import plistlib, sys, datetime\n"
                        "start = datetime.datetime(2010, 1, 1)\n"
                        "history = [{'t': 'Сообщение %d' % i, 'd': start + datetime.timedelta(minutes=i),"
                        " 'ms': {'e': 'sergey@example.test'}, 'g': 0, 'c': 0} for i in range(50000)]\n"
                        "with open(sys.argv[1], 'wb') as f:\n"
                        "    plistlib.dump({'history': history}, f)\n"),
         path});
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    platform::FileIncidents::clearForTesting();
    runImport();
    EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 50000);
    EXPECT_TRUE(platform::FileIncidents::all().isEmpty());
}

// Damaged old files, nested without end or expanding a hundred bytes into gigabytes, in a history, an
// unread counter and an account's file: each is set aside and told, and the rest is imported.
TEST_F(ImportTest, DamagedOldFilesAreSetAsideAndTheRestIsImported) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    const QString ivanDocuments = previous + QStringLiteral("/Documents/") + QLatin1String(kIvan);
    const QString damaged[] = {
        ivanDocuments + QStringLiteral("/sergey@example.test.plist"),
        ivanDocuments + QStringLiteral("/unread.bin"),
        KVTivraProfileSnatcher::accountsDataStorageRootPath() +
            QStringLiteral("/6F1C2A90-0002/1_0/user.plist"),
    };
    const QByteArray contents[] = {tivra::test::deepXmlList(200'000), tivra::test::expandingBinaryList(7, 12),
                                   tivra::test::expandingBinaryList(7, 12)};
    for (int k = 0; k < 3; ++k) {
        QFile file(damaged[k]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(contents[k]), contents[k].size());
    }
    platform::FileIncidents::clearForTesting();
    KVTivraProfileSnatcher::cutRemovalAfterMovesForTesting(0); // the folders stay, to be looked at
    runImport();
    EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_TRUE(ProfilesManager::shared()->profileForUid(QLatin1String(kIvan), QStringLiteral("kvim")));
    EXPECT_FALSE(ProfilesManager::shared()->profileForUid(QLatin1String(kMaria), QStringLiteral("kvim")));
    EXPECT_EQ(stored(pid(kIvan, "sergey@example.test")), 0);
    QStringList told;
    for (const platform::FileIncident& incident : platform::FileIncidents::all()) {
        EXPECT_EQ(incident.kind, platform::FileIncident::Kind::SetAside) << incident.path.toStdString();
        EXPECT_TRUE(QFileInfo(incident.setAsidePath).isFile()) << incident.setAsidePath.toStdString();
        told << incident.path;
    }
    told.sort();
    QStringList expected(std::begin(damaged), std::end(damaged));
    expected.sort();
    EXPECT_EQ(told, expected);
    for (const QString& path : damaged) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
}

// Names and dates of a planted old folder that no login, contact or message can have: a blank login, one
// holding the chat id's separator or a new line, a contact whose name holds the separator, and history
// dates the file's format cannot hold. None becomes an account, a chat or a row.
TEST_F(ImportTest, NamesAndDatesNoAccountOrMessageCanHaveAreRefused) {
    makeFixture();
    ASSERT_FALSE(HasFatalFailure());
    QProcess script;
    script.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import plistlib, sys, os, datetime\n"
                        "root = sys.argv[1]\n"
                        "accounts = os.path.join(root, 'Library', 'Application Support', 'Accounts')\n"
                        "for k, name in enumerate([' ', 'bar|mmp|evil', 'new\\nline', 'x' * 300]):\n"
                        "    d = os.path.join(accounts, 'BAD-%d' % k, '1_0')\n"
                        "    os.makedirs(d)\n"
                        "    with open(os.path.join(d, 'user.plist'), 'wb') as f:\n"
                        "        plistlib.dump({'name': name, 'domain': 'example.test', 'pwd': ''}, f)\n"
                        "docs = os.path.join(root, 'Documents', 'ivan@example.test')\n"
                        "entry = {'t': 'Текст', 'd': datetime.datetime(2013, 5, 18), 'g': 0}\n"
                        "for uid in ['evil|mmp|x@example.test', 'a b@example.test', '@example.test']:\n"
                        "    with open(os.path.join(docs, uid + '.plist'), 'wb') as f:\n"
                        "        plistlib.dump({'history': [entry]}, f)\n"
                        "path = os.path.join(docs, 'sergey@example.test.plist')\n"
                        "with open(path, 'rb') as f:\n"
                        "    history = plistlib.load(f)\n"
                        "for year in [9999, 1900, 2150]:\n"
                        "    history['history'].append({'t': 'Год %d' % year,"
                        " 'd': datetime.datetime(year, 1, 2), 'g': 0})\n"
                        "with open(path, 'wb') as f:\n"
                        "    plistlib.dump(history, f)\n"),
         previous});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    runImport();
    EXPECT_EQ(KVTivraProfileSnatcher::currentProgress(), 1.0);
    EXPECT_EQ(ProfilesManager::shared()->profilesCount(), 2);
    const QList<KVMessage> sergey = rows(pid(kIvan, "sergey@example.test"));
    EXPECT_EQ(sergey.size(), 35);
    for (const KVMessage& row : sergey) {
        EXPECT_FALSE(row.text.startsWith(QStringLiteral("Год"))) << row.text.toStdString();
    }
    for (const char* uid : {"evil|mmp|x@example.test", "a b@example.test", "@example.test"}) {
        EXPECT_EQ(stored(pid(kIvan, uid)), 0) << uid;
        EXPECT_FALSE(listed(pid(kIvan, uid)).first) << uid;
    }
}

TEST(ImportNames, OnlyPlainNamesMayNameAFolderOrAnAddress) {
    const QString tooLong(256, u'x');
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("a\\b"), QStringLiteral("a@b"), QStringLiteral(" "),
                               QStringLiteral("bar|mmp|evil"), QStringLiteral("new\nline"),
                               QString(QStringLiteral("nul") + QChar(0)), QStringLiteral("tab\t"), tooLong}) {
        EXPECT_FALSE(KVTivraProfileSnatcher::isSafeName(bad)) << bad.toStdString();
    }
    for (const char* good : {"ivan", "ivan.petrov", "example.test", "иван", "a_b-c+d"}) {
        EXPECT_TRUE(KVTivraProfileSnatcher::isSafeName(QString::fromUtf8(good))) << good;
    }
    EXPECT_TRUE(KVTivraProfileSnatcher::isContactId(QStringLiteral("olga@example.test")));
    for (const char* bad : {"olga", "@example.test", "olga@", "a|b@example.test", "a@b@c"}) {
        EXPECT_FALSE(KVTivraProfileSnatcher::isContactId(QString::fromUtf8(bad))) << bad;
    }
}

} // namespace
