#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mcsmsagent.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/processing/msginfo.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace msginfo;

const QString kPid = QStringLiteral("anna@example.test|mmp|+79001234567@phone");
const QString kNumber = QStringLiteral("+79001234567");

class SmsAgent : public MCSmsAgent {
public:
    explicit SmsAgent(std::shared_ptr<OBJCIM_Profile> account = {}) : MCSmsAgent(account) {}
};

// The SMS rules through the save operation: what reaches the store, and what an acknowledgement changes.
TEST(SmsAgentStore, TheNumberAndTheAcknowledgedStateAreStored) {
    QTemporaryDir dir;
    auto store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    auto directory = std::make_shared<KVMsgAccountDirectory>([](const QString& pid) { return pid == kPid; });
    auto agent = std::make_shared<SmsAgent>();
    KVMsgAccountDirectory::Account account;
    account.smsAgent = agent;
    directory->setAccounts({{profileUidFromPid(kPid), account}});
    std::uint64_t fresh = 100;
    KVMsgSaveOperation operation(store, directory, [&fresh] { return ++fresh; });

    // The info of a message as the agent writes it carries the number.
    const MCMsgPtr message = MCMsg::create();
    MCMsg& sent = *message;
    sent.setType(101);
    sent.setIsOutgoing(true);
    sent.setLocalId(7);
    sent.setPeerBuddyPID(kPid);
    sent.setText(QStringLiteral("код 1234 <b>"));
    sent.setTime(QDateTime(QDate(2026, 4, 1), QTime(8, 0), Qt::UTC));
    sent.setRelatedData(MCSmsInfo::fromPlainText(sent.text(), kNumber).toData());
    const QVariantMap info = agent->generateInfoFromMessage(sent);
    EXPECT_EQ(info.value(kSmsPhone).toString(), kNumber);
    operation.saveBlock({info}, platform::OperationHandle{});

    std::optional<KVMessage> row = store->read().message(7);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text, QStringLiteral("код 1234 <b>"));
    std::optional<MCSmsInfo> sms = MCSmsInfo::fromData(row->relatedData);
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->phoneNumber, kNumber);
    EXPECT_EQ(sms->plainText, row->text);
    EXPECT_FALSE(sms->xhtml.contains(QStringLiteral("<b>"))); // shown as text

    // The acknowledgement: only state and result, as an update.
    sent.setState(MCMsgState::Delivered);
    QVariantMap ack = agent->generateInfoFromMessage(sent, QStringList{kState, kStatusCode});
    ack.insert(kMarkAsUpdate, true);
    operation.saveBlock({ack}, platform::OperationHandle{});
    row = store->read().message(7);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, int(MCMsgState::Delivered));
    EXPECT_EQ(row->text, QStringLiteral("код 1234 <b>"));
    EXPECT_EQ(MCSmsInfo::fromData(row->relatedData)->phoneNumber, kNumber);
    EXPECT_EQ(store->read().count(kPid), 1);
}

class FakeSmsAccount : public OBJCIM_Profile {
public:
    unsigned sendSMS(Buddy*, const QString& number, const QString& text) override {
        sent << qMakePair(number, text);
        return answer;
    }
    QList<QPair<QString, QString>> sent;
    unsigned answer = 41;
};

TEST(SmsAgentSend, SendsTheNumberAndTextAgainOnResendAndFailsWhenNothingWasSent) {
    auto account = std::make_shared<FakeSmsAccount>();
    auto agent = std::make_shared<SmsAgent>(account);
    auto buddy = std::make_shared<Buddy>(QStringLiteral("+79001234567@phone"), IMContactHandle());

    MCMsgPtr m = agent->sendSms(QStringLiteral("привет"), buddy, kNumber);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), 101);
    EXPECT_EQ(m->msgId(), 41u);
    EXPECT_EQ(m->state(), MCMsgState::InProgress);
    EXPECT_TRUE(m->isResendEnable());
    EXPECT_TRUE(m->isWaitForHostMsgState());
    ASSERT_EQ(account->sent.size(), 1);
    EXPECT_EQ(account->sent[0], qMakePair(kNumber, QStringLiteral("привет")));
    // The acknowledgement finds it by its operation id.
    EXPECT_EQ(agent->msgFromId(41, true), m);

    account->answer = 42;
    EXPECT_EQ(agent->resendMsg(m), MCMsgResult::OK);
    EXPECT_EQ(account->sent.size(), 2);
    EXPECT_EQ(account->sent[1], account->sent[0]);
    EXPECT_EQ(agent->msgFromId(42, false), m);

    account->answer = 0;
    MCMsgPtr lost = agent->sendSms(QStringLiteral("никуда"), buddy, kNumber);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->msgId(), 0u);
    EXPECT_EQ(lost->state(), MCMsgState::Failed);
}

} // namespace
