// Sending from a conversation against the loopback KVIM server: a text typed with blanks reaches the
// peer trimmed (the echo contact answers with it), and a text written offline goes out once after
// "connect" and the login, without another tap.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/chatsendcontroller.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "platform/foundation/config.h"
#include "platform/foundation/secretstore.h"
#include "platform/foundation/userdefaults.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/Classes/bridge/support/appsandbox.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace chatscreen;
using tivra::test::waitUntil;

namespace {

const QString kIvan = QStringLiteral("ivan@example.test");
const QString kEcho = QStringLiteral("echo@example.test");

// The texts that reached the saver in one direction, in order (a text stored again keeps one entry).
QStringList texts(const apptest::RecordingSaver& saver, bool outgoing) {
    QStringList out;
    for (const QVariantMap& info : saver.saved()) {
        const QString text = info.value(msginfo::kText).toString();
        // Type 100 with a non-empty text is what counts here, so an entry in the result means that
        // a text row in the asked direction reached the saver.
        if (info.value(msginfo::kIsOutgoing).toBool() == outgoing &&
            info.value(msginfo::kType).toInt() == 100 && !text.isEmpty() && !out.contains(text)) {
            out << text;
        }
    }
    return out;
}

// Plays the input field: the controller reads and empties `text`, and the alerts it raises are
// kept by tag in the order they came.
class ViewOfTest : public ChatSendView {
public:
    QString text;
    QList<SendAlert> alerts;
    QString enteredText() const override { return text; }
    void setEnteredText(const QString& t) override { text = t; }
    void showSendAlert(const ChatAlertRequest& a) override { alerts << a.tag; }
    void openSmsEntry(const QString&, int) override {}
};

class ChatSendEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::enterDataFolder(dir);
        // A failed ASSERT inside enterDataFolder() leaves just that helper, so its failure has to
        // be looked up here to stop SetUp before the server starts.
        ASSERT_FALSE(HasFatalFailure());
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        testnet::ConfigWriter config;
        server.writeConfig(config);
        // The server's addresses are parsed before start() brings the profiles up, so the account
        // finds the loopback server when it connects.
        ASSERT_TRUE(platform::Config::instance().parse(config.text()));
        processing = apptest::startProcessing(dir, saver);
        apptest::storeAccount(QStringLiteral("kvim"), kIvan, QStringLiteral("ivan-demo"));
    }
    void TearDown() override {
        // The port was made by the test on top of the running profiles, so it goes before they do;
        // the server stops last.
        port.reset();
        apptest::leaveDataFolder(processing);
        server.stop();
    }
    AccountPtr start(bool connect) {
        AccountPtr ivan = apptest::startProfiles(connect)->profileAtIndex(0);
        ivan->setImAgent(MCTextImAgent::create(ivan));
        return ivan;
    }
    BuddyPtr echo() const {
        // Null until the contact is known to ProfilesManager. The tests wait for it along with the
        // login, because the port is built from it.
        return ProfilesManager::shared()->buddyWithPid(kIvan + QStringLiteral("|mmp|") + kEcho);
    }

    QTemporaryDir dir;
    testnet::kvim::KvimServer server;
    std::shared_ptr<apptest::RecordingSaver> saver = std::make_shared<apptest::RecordingSaver>();
    std::unique_ptr<KVMsgProcessingManager> processing;
    std::unique_ptr<BuddyChatPort> port;
    ViewOfTest view;
};

} // namespace

TEST_F(ChatSendEndToEnd, ATextTypedWithBlanksReachesThePeerTrimmed) {
    AccountPtr ivan = start(true);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && echo(); }, 10000));
    port = std::make_unique<BuddyChatPort>(echo());
    ChatSendController controller(*port, view);
    view.text = QStringLiteral("  hi there \n");
    controller.sendClicked();
    EXPECT_TRUE(view.text.isEmpty());
    // The echo's answer is the end of the whole round trip, so once it is here the outgoing row
    // can be checked without a further wait.
    ASSERT_TRUE(waitUntil([&] { return !texts(*saver, false).isEmpty(); }, 10000));
    EXPECT_EQ(texts(*saver, true), QStringList{QStringLiteral("hi there")});
    EXPECT_EQ(texts(*saver, false).first(), QStringLiteral("Эхо: hi there"));
    EXPECT_TRUE(view.alerts.isEmpty());
}

TEST_F(ChatSendEndToEnd, ATextWrittenOfflineGoesOutOnceAfterConnect) {
    AccountPtr ivan = start(true);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected() && echo(); }, 10000));
    ivan->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return ivan->isOffline(); }, 10000));
    port = std::make_unique<BuddyChatPort>(echo());
    ChatSendController controller(*port, view);
    view.text = QStringLiteral("written offline");
    controller.sendClicked();
    ASSERT_EQ(view.alerts, QList<SendAlert>{SendAlert::Offline});
    // Button 1 is "connect". The answer starts the login and leaves the text waiting in the
    // controller; the test clicks nothing after this, so what arrives below was sent by the login
    // itself.
    controller.alertAnswered(SendAlert::Offline, 1);
    ASSERT_TRUE(waitUntil([&] { return ivan->isConnected(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !texts(*saver, false).isEmpty(); }, 10000));
    EXPECT_EQ(texts(*saver, true), QStringList{QStringLiteral("written offline")});
    EXPECT_EQ(texts(*saver, false), QStringList{QStringLiteral("Эхо: written offline")});
    EXPECT_FALSE(waitUntil([&] { return texts(*saver, false).size() > 1; }, 1500));
    EXPECT_TRUE(view.text.isEmpty());
}
