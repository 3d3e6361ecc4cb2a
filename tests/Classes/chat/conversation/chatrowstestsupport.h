// What the conversation row tests share: one offline KVIM account with contacts and conferences, a
// message store in a private folder behind the chat models, messages made or stored by hand, and a
// screen stand-in that hosts a real table for a presenter and records what reaches it.
#pragma once

#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/msgidcounter.h"
#include "platform/foundation/clock.h"
#include "platform/ui/tableview.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class Buddy;
class KVMessageManager;
class MessageDatabase;
class OBJCIM_Profile;

namespace chatrowstest {

// A screen for one presenter: the table's questions go to the presenter, actions are recorded.
class TestScreen : public MIMessageCollectionPresenterContext,
                   public MIMessageCollectionPresenterDelegate,
                   public MIMessageEditActionDelegate,
                   public platform::ui::TableDataSource,
                   public platform::ui::TableDelegate {
public:
    explicit TestScreen(std::shared_ptr<Buddy> buddy, QSize size = {360, 640});
    ~TestScreen() override;

    // Context
    QString contextId() const override { return kChatsPresenterContextId; }
    MIMessageCollectionPresenterDelegate* presenterDelegate() override { return this; }
    MIMessageEditActionDelegate* editActionDelegate() override { return this; }
    std::shared_ptr<Buddy> chatBuddy() const override { return buddy; }
    platform::ui::TableView* tableView() override { return table.get(); }
    int sectionIndex() const override { return 0; }
    double currentRowWidth() const override { return table->viewport()->width(); }
    bool isAppear() const override { return appear; }
    // Delegate
    void handleUIAction(MCUIAction action, const MCMsgPtr& message, const QRect& rect) override {
        actions.append({action, message, rect});
    }
    void handleEditStateCheckedMessagesCountChange(int toDelete, int toForward) override {
        counts = {toDelete, toForward};
    }
    bool firstResponderExist() const override { return false; }
    void setEditActionOwner(bool owner) override { editOwner = owner; }
    // Table
    int numberOfRows(platform::ui::TableView&, int) const override { return presenter->rowCount(); }
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath index) override {
        ++cellRequests;
        return presenter->cellForRowAtIndex(index.row);
    }
    int heightForRow(platform::ui::TableView&, platform::ui::IndexPath index) override {
        return presenter->heightForRowAtIndex(index.row);
    }
    void willDisplayCell(platform::ui::TableView&, platform::ui::TableCell* cell,
                         platform::ui::IndexPath index) override {
        presenter->willDisplayCell(cell, index);
    }
    void didSelectRow(platform::ui::TableView&, platform::ui::IndexPath index) override {
        presenter->didSelectRowAtIndex(index.row);
    }

    // Shows the window, loads the first page, reloads and scrolls to the bottom, as the screen does.
    void open();

    struct Action {
        MCUIAction action;
        MCMsgPtr message;
        QRect rect;
    };
    std::shared_ptr<Buddy> buddy;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<platform::ui::TableView> table;
    std::unique_ptr<MCChatConversationPresenter> presenter;
    QList<Action> actions;
    std::pair<int, int> counts{0, 0};
    bool appear = true;
    bool editOwner = true;
    int cellRequests = 0;
};

class ChatRowsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A contact of the account, and its Buddy; a conference when asked.
    std::shared_ptr<Buddy> contact(const QString& uid, bool conference = false);
    // A new message of the chat (not stored) at `time` (default: the clock's now).
    MCMsgPtr message(const std::shared_ptr<Buddy>& buddy, const QString& text, bool outgoing,
                     QDateTime time = {}, MCMsgState state = MCMsgState::Received,
                     MCMsgType type = MCMsgType::Text);
    // The same, stored in the message store.
    MCMsgPtr stored(const std::shared_ptr<Buddy>& buddy, const QString& text, bool outgoing,
                    QDateTime time = {}, MCMsgState state = MCMsgState::Received,
                    MCMsgType type = MCMsgType::Text);
    QDateTime now() const { return clock.now(); }

    QTemporaryDir dir;
    platform::FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<KVMessageManager> manager;
    std::unique_ptr<KVMessageIdCounter> ids;
    std::shared_ptr<OBJCIM_Profile> account;
};

} // namespace chatrowstest
