/*
 * Builds the world in which the conversation row tests run and takes it down again. The fixture
 * starts one account under a fake clock, opens a message store in a temporary folder and puts that
 * store behind the conversation models. Tests then create contacts, write messages straight into
 * the store and open a screen whose presenter fills a real table. The clock, id counter, store and
 * profiles are process-wide, so teardown has to unhook each of them before the next test.
 */
#include "tests/Classes/chat/conversation/chatrowstestsupport.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "tests/Classes/bridge/support/appsandbox.h"

#include <QApplication>

namespace chatrowstest {

TestScreen::TestScreen(std::shared_ptr<Buddy> b, QSize size) : buddy(std::move(b)) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    table = std::make_unique<platform::ui::TableView>(platform::ui::TableStyle::Plain, window.get());
    table->setGeometry(QRect(QPoint(0, 0), size));
    table->setShowsSeparators(false);
    table->setBackgroundColor(QColor(0xE9, 0xEE, 0xF3));
    // The presenter is made after the table, so tableView() has one to return, and before the data
    // source is set, because the table's callbacks dereference the presenter without a check.
    presenter = MCMessagePresentationFactory::messageCollectionPresenterForContext(this);
    table->setDataSource(this);
    table->setDelegate(this);
}

// Callbacks are detached first, since a row question arriving after the presenter is reset would
// go through a null pointer. The table is also a child of the window, so it must be deleted before
// the window, which would otherwise delete it a second time.
TestScreen::~TestScreen() {
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
    presenter.reset();
    table.reset();
}

// Rows are loaded before the reload so that the table counts them, and scrolling to the bottom
// needs that count. The final event pass delivers pending layout and paint work before the test
// looks at cells.
void TestScreen::open() {
    window->show();
    presenter->loadEarlierMessages();
    presenter->onContextWillAppearIsFirstTime(true);
    table->reloadData();
    presenter->scrollToSectionBottomWithoutAnimation();
    QApplication::processEvents();
}

void ChatRowsFixture::SetUp() {
    platform::Clock::setInstance(&clock);
    apptest::enterDataFolder(dir);
    // A fatal assertion inside a helper returns only from that helper; this check makes SetUp stop
    // as well.
    ASSERT_FALSE(HasFatalFailure());
    platform::UserDefaults::standard().setValue(QStringLiteral("AppleLanguages"),
                                                QStringList{QStringLiteral("ru")});
    uikit::JeansStyle::install();
    ids = std::make_unique<KVMessageIdCounter>(platform::UserDefaults::standard());
    KVMessageIdCounter::setShared(ids.get());
    // The account list has to be in the defaults before the profiles start; its single entry is
    // what index 0 returns below.
    platform::UserDefaults::standard().setValue(
        QStringLiteral("accounts"),
        QVariantList{QVariantMap{{ProfilesManager::kScreenName, QStringLiteral("ivan@example.test")},
                                 {ProfilesManager::kService, QStringLiteral("kvim")}}});
    account = apptest::startProfiles(false)->profileAtIndex(0);
    ASSERT_TRUE(account);

    store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Documents/messages.db")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    manager = std::make_unique<KVMessageManager>(store);
    // The models and the manager share one store, so a row written by stored() is in the same
    // database that the models use. The manager is passed as a raw pointer and stays owned by the
    // fixture.
    ConversationModel::setStoreForTesting(store, manager.get());
    ConversationModelCollection::resetForTesting();
}

// Shared raw pointers are cleared before their owners are reset, for the manager as for the id
// counter, so nothing global points at a destroyed object. The clock goes last, keeping time fixed
// throughout the teardown.
void ChatRowsFixture::TearDown() {
    ConversationModelCollection::resetForTesting();
    ConversationModel::setStoreForTesting(nullptr, nullptr);
    manager.reset();
    store.reset();
    account.reset();
    ProfilesManager::release();
    IMProfilesManager::instance()->clear();
    KVMessageIdCounter::setShared(nullptr);
    ids.reset();
    platform::UserDefaults::resetStandard();
    platform::NetworkState::instance().setOverride(std::nullopt);
    platform::AppFolders::setDataDir(QString());
    platform::Clock::setInstance(nullptr);
}

std::shared_ptr<Buddy> ChatRowsFixture::contact(const QString& uid, bool conference) {
    IMContactHandle c = account->cpp_profile()->createContact();
    {
        IMContactHandle::SafeAccessAs<IIMContact> a(&c);
        a->setUid(uid);
        if (conference) {
            a->addFlags(ContactFlags::Conference);
        }
    }
    // A null from the first call is not a failure here: the second call then supplies the Buddy.
    std::shared_ptr<Buddy> buddy = Buddy::initBuddyForContact(c);
    return buddy ? buddy : Buddy::onlyBuddyForContact(c);
}

MCMsgPtr ChatRowsFixture::message(const std::shared_ptr<Buddy>& buddy, const QString& text, bool outgoing,
                                  QDateTime time, MCMsgState state, MCMsgType type) {
    MCMsgPtr m = MCMsg::create();
    m->setType(std::int32_t(type));
    m->setText(text);
    m->setIsOutgoing(outgoing);
    // A default-constructed time is invalid and becomes the fake clock's now. The result below is
    // OK whatever the state, even for Failed, so a test that needs another must set it itself.
    m->setTime(time.isValid() ? time : now());
    m->setState(state);
    m->setResult(MCMsgResult::OK);
    m->setPeerBuddyPID(buddy->pid());
    m->setPeerBuddy(buddy);
    return m;
}

MCMsgPtr ChatRowsFixture::stored(const std::shared_ptr<Buddy>& buddy, const QString& text, bool outgoing,
                                 QDateTime time, MCMsgState state, MCMsgType type) {
    MCMsgPtr m = message(buddy, text, outgoing, time, state, type);
    // EXPECT is used because ASSERT cannot return from a function that has a result; after a
    // failed insert the test runs on. The caller gets the manager's object for the local id, not
    // necessarily the one built here.
    EXPECT_EQ(store->write([&](MessageDatabase::Transaction& t) { return t.insert(m->row()); }),
              StoreStatus::Ok);
    return manager->getByLocalId(m->localId());
}

} // namespace chatrowstest
