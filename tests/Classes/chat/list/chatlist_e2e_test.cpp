// The chats tab over the real engine and the loopback KVIM network: three texts from a contact go into
// one row on top with the newest text and the count 3, the tab's badge says 3, and after a quit and a new
// start the row and its count are still there.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/core/appcore.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/chat/list/chatsrootviewcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ui::IndexPath;
using tivra::test::waitUntil;

namespace {

const QString kIvan = QStringLiteral("ivan@example.test");
const QString kMaria = QStringLiteral("maria@example.test");

// The temporary folder and the test network live as long as the fixture, while start() and quit()
// may run several times inside one test, so a second run meets the files and the server state of
// the first. The raw pointers tabs and screen are set anew by each start() and are used only until
// the quit() that follows.
class ChatListOverTheNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterAppFolder(dir);
        // A fatal assertion inside a helper function returns only from that helper, so SetUp() has
        // to ask for it here before it goes on.
        ASSERT_FALSE(HasFatalFailure());
        QString error;
        ASSERT_TRUE(net.start(&error)) << error.toStdString();
        // The configuration text is taken from the running network, so this follows net.start(),
        // and it comes before any start() of the app.
        ASSERT_TRUE(platform::Config::instance().parse(net.configText()));
        apptest::storeAccount(QStringLiteral("kvim"), kIvan, QStringLiteral("ivan-demo"));
    }
    void TearDown() override {
        // Also reached when a test ends early on a failed ASSERT. The app is stopped before the
        // network, and the folder is left last.
        quit();
        net.stop();
        apptest::leaveAppFolder();
    }
    void start() {
        AppCore::start();
        window = std::make_unique<platform::ui::Window>();
        tabs = new platform::ui::TabContainer;
        // The order of the tabs matters: contacts take index 0 and chats index 1, the index that
        // setSelectedIndex() and the badge checks use.
        tabs->addTab(new platform::ui::Screen, QStringLiteral("contacts"), QIcon());
        screen = new ChatsRootViewController;
        tabs->addTab(new platform::ui::NavigationStack(screen), QStringLiteral("chats"), QIcon());
        tabs->setSelectedIndex(1);
        window->setRootScreen(tabs);
        window->resize(360, 640);
        window->show();
    }
    // As a quit: the window goes, the engine ends, and the next start knows no chat of this run.
    void quit() {
        // The window goes first, so its screens are destroyed while the engine and the
        // conversation models they show still exist.
        window.reset();
        AppCore::stop();
        ConversationModelCollection::resetForTesting();
    }
    // Asked anew at each call, because the account list may still be empty while the engine
    // starts. An empty string means "not known yet".
    QString mariaPid() const {
        const QList<AccountPtr> accounts = ProfilesManager::shared()->profilesList();
        return accounts.isEmpty() ? QString() : accounts.first()->pidWithUid(kMaria);
    }
    // The order of the conditions matters to a wait that begins right after start(): shared() is
    // reached only once exists() holds, and the buddy is looked up only with a pid that is not
    // empty.
    bool mariaListed() const {
        return ProfilesManager::exists() && !mariaPid().isEmpty() &&
               ProfilesManager::shared()->compositeList()->getBuddyByPid(mariaPid()) != nullptr;
    }
    // Flattens all sections from top to bottom into one list of pids. Positions without a buddy
    // are skipped, and a null table gives an empty list.
    QStringList rows() const {
        QStringList pids;
        platform::ui::TableView* table = screen->table();
        for (int s = 0; table && s < table->numberOfSections(); ++s) {
            for (int r = 0; r < table->numberOfRows(s); ++r) {
                if (const auto buddy = screen->buddyAt(IndexPath{s, r})) {
                    pids << buddy->pid();
                }
            }
        }
        return pids;
    }
    KVContactCell* mariaRow() const {
        const BuddyPtr maria = ProfilesManager::shared()->compositeList()->getBuddyByPid(mariaPid());
        return screen->visibleCellForBuddy(maria.get());
    }
    // The preview line of Maria's row, or "no row".
    QString preview() const {
        KVContactCell* row = mariaRow();
        return row ? row->additionalLabel()->text() : QStringLiteral("no row");
    }
    // Missing counters read as 0, so a wait may poll this at any time.
    std::uint32_t unread() const {
        MCConversationModelHelper* counters = MCConversationModelHelper::shared();
        return counters ? counters->unreadMessagesCountForPid(mariaPid()) : 0;
    }

    QTemporaryDir dir;
    testnet::TestNet net;
    platform::ui::InstantAnimations instant;
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::TabContainer* tabs = nullptr;
    ChatsRootViewController* screen = nullptr;
};

TEST_F(ChatListOverTheNetwork, ThreeTextsMakeOneRowOnTopWithItsCountAndItSurvivesAQuit) {
    start();
    // The texts are sent only after Maria is in the contact list.
    ASSERT_TRUE(waitUntil([&] { return mariaListed(); }, 20000));
    auto* kvim = net.service<testnet::kvim::KvimServer>(QStringLiteral("kvim"));
    ASSERT_NE(kvim, nullptr);
    for (const char* text : {"Привет", "Ты тут?", "Позвони мне"}) {
        kvim->deliverText(kMaria, kIvan, QString::fromUtf8(text));
    }
    // Count and rows are checked in one condition, so both must hold at the same moment. Comparing
    // the whole list also proves that three texts did not make three rows.
    ASSERT_TRUE(waitUntil([&] { return unread() == 3 && rows() == QStringList{mariaPid()}; }, 20000))
        << unread() << " " << rows().join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return preview() == QStringLiteral("Позвони мне"); }, 20000))
        << preview().toStdString();
    EXPECT_EQ(tabs->badge(1), QStringLiteral("3"));
    // Her row shows her own picture once it has come.
    const qint64 fallback = KVUserpicsController::shared()->defaultUserpic().cacheKey();
    // The size alone would not rule out the default picture, so the cache key must differ too.
    // Without a row the image is null and the wait goes on.
    EXPECT_TRUE(waitUntil(
        [&] {
            KVContactCell* row = mariaRow();
            const QImage shown = row ? row->mainImage()->shownImage() : QImage();
            return shown.size() == QSize(90, 90) && shown.cacheKey() != fallback;
        },
        20000));

    // The test sends no text after this point, so the row, the preview and the count of 3 must
    // outlive the first run.
    quit();
    start();
    ASSERT_TRUE(waitUntil([&] { return mariaListed() && rows() == QStringList{mariaPid()}; }, 20000))
        << rows().join(' ').toStdString();
    EXPECT_EQ(unread(), 3u);
    ASSERT_TRUE(waitUntil([&] { return preview() == QStringLiteral("Позвони мне"); }, 20000))
        << preview().toStdString();
    EXPECT_EQ(tabs->badge(1), QStringLiteral("3"));
}

} // namespace
