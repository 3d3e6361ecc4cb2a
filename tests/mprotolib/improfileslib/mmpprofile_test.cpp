/*
 * Drives a profile through its commands and compares three things: the requests that reach the
 * session, the events that reach the observers, and the contact tree. The fixture builds a small
 * tree of two groups and one contact, and time moves only when a test advances the clock, so
 * timeouts, batches and timers are checked at exact moments. A command gets an operation id from
 * the registry; its result comes back as an event carrying that id, either at once, when no
 * request is needed, or with a failure status once the operation expires. Birthday arithmetic is
 * tested at the end without a fixture.
 */
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/mmp/mmpcontactinfo.h"
#include "mprotolib/mmp/mmpsearchparams.h"
#include "profilestestsupport.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"

namespace {

// Turns each callback into a short string, so a test can compare a whole sequence, ids and
// statuses included, with one list. The tests only construct a recorder; they make no separate
// call to attach it.
class MessageRecorder : public IncomingMessageObserver {
public:
    QStringList events;
    void handleMessageAck(IIMProfile*, unsigned opid, unsigned status) override {
        events.append(QString("messageAck %1 %2").arg(opid).arg(status));
    }
    void handleSMSAck(IIMProfile*, unsigned opid, unsigned status) override {
        events.append(QString("smsAck %1 %2").arg(opid).arg(status));
    }
    void handleTyping(IMContactHandle, bool typing) override {
        events.append(QString("typing %1").arg(typing));
    }
};

class NotifiesRecorder : public MMPProfileNotifies {
public:
    QStringList events;
    void handleSearchResults(IMMPProfile*, QList<MMPAnketaInfo*> results, unsigned opid) override {
        // Only the number of results is kept, so a failed search shows up as "search <opid> 0".
        events.append(QString("search %1 %2").arg(opid).arg(results.size()));
    }
};

class KeyRecorder : public RequestMPOPSessionKeyObserver {
public:
    QStringList events;
    // The key is quoted so that an empty one, which is how a failed request reports, stays visible
    // in the string.
    void handleMPOPSessionKey(IMMPProfile*, unsigned opid, QString key) override {
        events.append(QString("key %1 '%2'").arg(opid).arg(key));
    }
};

class MMPProfileTest : public ProfileTest {
protected:
    // The base SetUp has to run first, because the profile and session used here come from it.
    // Tree changes are made between capture and merge. The sent list is emptied last, so tests can
    // compare it exactly without entries left by the setup. The indexes 0 and 1 given to the
    // groups reappear as group=0 and group=1 in the requests.
    void SetUp() override {
        ProfileTest::SetUp();
        profile->captureContactList();
        friends = group(0, "Друзья");
        work = group(1, "Работа");
        anna = profile->applyContactListEntry(entry("anna@example.test", "Анна", 0, 0), friends);
        profile->mergeChangesAndReleaseContactList();
        session->sent.clear();
    }
    // Lets `seconds` pass and runs the registry's check.
    void expire(int seconds = 30) {
        // The clock counts milliseconds; widening before the multiplication keeps a large number
        // of seconds from overflowing int.
        clock.clock.advance(qint64(seconds) * 1000);
        ops()->check();
    }
    // The 30 second limit equals the default of expire(), so one plain expire() call is enough to
    // time the operation out.
    unsigned newOp() { return ops()->createOperation(30); }

    IMContactHandle friends, work, anna;
    ClRecorder cl;
    GenericRecorder generic;
};

TEST_F(MMPProfileTest, AddingAListedContactAnswersFiveAndSendsNothing) {
    const unsigned opid = newOp();
    profile->addContact("anna@example.test", "Анна", "", work, 0, opid);
    // The answer arrives inside addContact itself, with no clock step, and the operation is
    // already finished when the call returns.
    EXPECT_EQ(cl.events, QStringList{QString("contactAdded %1 5").arg(opid)});
    EXPECT_TRUE(session->sent.isEmpty());
    EXPECT_TRUE(ops()->isFinished(opid));
}

TEST_F(MMPProfileTest, AddingANewContactSendsTheRequestAndFilesItForTheAnswer) {
    const unsigned opid = newOp();
    // Read before the call, because sending uses this number up. The operation is then looked up
    // by the pair of profile and sequence number, which is how a server answer finds its way back
    // to the opid.
    const quint32 seq = session->nextSeq;
    profile->addContact("boris@example.test", "Борис", "добавь меня", work, 0, opid);
    ASSERT_EQ(session->sent, QStringList{"addContact boris@example.test Борис group=1 flags=0"});
    EXPECT_EQ(ops()->operationForKey(profile->operationOwner(), seq), opid);
    EXPECT_EQ(ops()->operationKind(opid), quint32(OperationKind::AddContact));
    EXPECT_EQ(ops()->operationSecondContact(opid), work);
    EXPECT_EQ(ops()->operationNumber(opid), 1u);
    // This event is raised on sending and does not wait for the server's answer.
    EXPECT_EQ(generic.events, QStringList{"authSent boris@example.test"});
    // Nothing changes in the tree before the server says so.
    EXPECT_FALSE(profile->contactByUid("boris@example.test"));
}

TEST_F(MMPProfileTest, RemovingANotInListContactIsLocalAndImmediate) {
    IMContactHandle stranger = profile->makeTemporaryContact("stranger@example.test");
    const unsigned opid = newOp();
    profile->removeContact(stranger, opid);
    // Status 0 is success; the requests that time out in the next test report 1 instead.
    EXPECT_EQ(cl.events, QStringList{QString("contactRemoved %1 0").arg(opid)});
    EXPECT_TRUE(session->sent.isEmpty());
    EXPECT_FALSE(profile->contactByUid("stranger@example.test"));
}

TEST_F(MMPProfileTest, UnansweredRequestsReportTheirFailureOnce) {
    MessageRecorder messages;
    NotifiesRecorder notifies;
    KeyRecorder keys;
    // One command and the single event its failure must produce. The id is filled in at run time,
    // since each case creates its own operation.
    struct Case {
        std::function<void(unsigned)> start;
        QString expected; // %1 is the opid
    };
    const QList<Case> cases = {
        {[&](unsigned o) { profile->renameContact(anna, "Аня", o); }, "contactRenamed %1 1"},
        {[&](unsigned o) { profile->moveContact(anna, work, o); }, "contactMoved %1 1"},
        {[&](unsigned o) { profile->removeContact(anna, o); }, "contactRemoved %1 1"},
        {[&](unsigned o) { profile->renameGroup(work, "Коллеги", o); }, "groupRenamed %1 1"},
        {[&](unsigned o) { profile->addGroup("Семья", o); }, "groupAdded %1 1"},
        {[&](unsigned o) { profile->removeGroup(work, o); }, "groupRemoved %1 1"},
        {[&](unsigned o) { profile->addToIgnoreList(anna, o); }, "ignoreAdded %1 1"},
        {[&](unsigned o) { profile->sendMessage(anna, "привет", o); }, "messageAck %1 1"},
        {[&](unsigned o) { profile->sendSms("79001112233", anna, "смс", o); }, "smsAck %1 1"},
        {[&](unsigned o) { profile->searchMembers(MPL::MMPSearchParams(), o); }, "search %1 0"},
        {[&](unsigned o) { profile->requestMPOPKey(o); }, "key %1 ''"},
    };
    for (const Case& c : cases) {
        cl.events.clear();
        messages.events.clear();
        notifies.events.clear();
        keys.events.clear();
        const unsigned opid = newOp();
        c.start(opid);
        const QStringList none;
        // Starting a command must report nothing yet. Joining the lists of all four recorders also
        // catches an event that reaches the wrong observer.
        EXPECT_EQ(cl.events + messages.events + notifies.events + keys.events, none);
        expire();
        expire(); // a later check reports nothing again
        EXPECT_EQ(cl.events + messages.events + notifies.events + keys.events,
                  QStringList{c.expected.arg(opid)});
    }
    // The tree did not change under any of the failed requests.
    EXPECT_EQ(tree(), (QStringList{"Друзья:anna@example.test", "Работа:"}));
}

TEST_F(MMPProfileTest, ModifyCommandsCarryTheContactsCurrentFields) {
    profile->moveContact(anna, work, newOp());
    profile->addContactPhone(anna, "+7 900");
    profile->addContactPhone(anna, "7 900"); // already there
    profile->addToInvisibleList(anna, newOp());
    // Four calls give three requests. The move asks for group=1, yet the later requests still say
    // group=0, because the tree keeps the old group until the server answers. The phone, by
    // contrast, is stored at once: "+7 900" becomes "7 900", so the second call finds it present
    // and sends nothing, and the last request already carries it.
    EXPECT_EQ(session->sent, (QStringList{"modify anna@example.test Анна group=1 flags=1000000 phones=",
                                          "modify anna@example.test Анна group=0 flags=0 phones=7 900",
                                          "modify anna@example.test Анна group=0 flags=4 phones=7 900"}));
}

TEST_F(MMPProfileTest, StaleCardsAreAskedFiveEveryTwentySeconds) {
    profile->captureContactList();
    for (int i = 0; i < 12; ++i)
        profile->applyContactListEntry(entry(QString("c%1@example.test").arg(i), "", 0, 0), friends);
    profile->mergeChangesAndReleaseContactList();
    // Without an output list the walk fills the profile's own request queue; with one, as in the
    // next test, it fills the caller's list.
    profile->applyToAllContacts(MMPProfile::TreeAction::CollectStaleCards);
    EXPECT_EQ(profile->infoRequestQueueSize(), 13); // anna too: her card never came
    profile->applyToAllContacts(MMPProfile::TreeAction::CollectStaleCards);
    EXPECT_EQ(profile->infoRequestQueueSize(), 13) << "queued contacts are not queued twice";

    auto cards = [&] { return session->sent.filter("card ").size(); };
    // The first batch goes out immediately, and later ones follow at 20000 ms intervals. Thirteen
    // contacts therefore leave as 5, 5 and 3, and the step of 19999 ms plus 1 ms pins the exact
    // boundary. The final minute shows that an empty queue sends nothing more.
    profile->processInfoRequestQueue();
    EXPECT_EQ(cards(), 5);
    clock.clock.advance(19999);
    EXPECT_EQ(cards(), 5);
    clock.clock.advance(1);
    EXPECT_EQ(cards(), 10);
    clock.clock.advance(20000);
    EXPECT_EQ(cards(), 13);
    clock.clock.advance(60000);
    EXPECT_EQ(cards(), 13);
}

TEST_F(MMPProfileTest, AContactListedInTwoGroupsIsCollectedOnceForItsCard) {
    IMContactHandle boris = profile->applyContactListEntry(entry("boris@example.test", "Борис", 0, 1), work);
    {
        // A damaged tree: anna sits in both groups.
        IMContactHandle::SafeAccessAs<IIMContact> w(&work);
        // The child is inserted directly because applying a list entry would move the contact out
        // of her first group instead of leaving her in both.
        w->base()->insertChild("anna@example.test", anna);
    }
    IMContactHandleList out;
    profile->applyToAllContacts(MMPProfile::TreeAction::CollectStaleCards, 0, &out);
    // The walk meets three children, anna twice and boris once, and must return two contacts.
    EXPECT_EQ(out.size(), 2);
    EXPECT_EQ(out.count(anna), 1);
    EXPECT_EQ(out.count(boris), 1);

    // What the caller lists already is not listed again; a new walk finds the rest again.
    out = {boris};
    profile->applyToAllContacts(MMPProfile::TreeAction::CollectStaleCards, 0, &out);
    // The order matters in this comparison: what the caller passed in stays in front and new finds
    // are appended.
    EXPECT_EQ(out, (IMContactHandleList{boris, anna}));
}

TEST_F(MMPProfileTest, AskingTwiceForAChatContactMakesItOnce) {
    profile->createTemporaryContact("new@example.test");
    profile->createTemporaryContact("new@example.test");
    profile->createTemporaryContact("anna@example.test");
    // The number tells whether the contact was made by this call: 1 for the first request, 0 for
    // the repeat and for a contact that is already listed. The event is raised in all three cases
    // and carries the contact.
    EXPECT_EQ(generic.events, (QStringList{"single 1", "single 0", "single 0"}));
    ASSERT_EQ(generic.contacts.size(), 3);
    EXPECT_EQ(generic.contacts[0], generic.contacts[1]);
    EXPECT_EQ(generic.contacts[2], anna);
    EXPECT_TRUE(IMContactBase::isTemporary(generic.contacts[0]));
    EXPECT_FALSE(IMContactBase::isTemporary(anna));

    // A conference address becomes a conference, announced by the conference events only.
    profile->createConferenceContact("room@chat.example.test", "anna@example.test");
    EXPECT_EQ(generic.events.size(), 3);
    IMContactHandle room = profile->contactByUid("room@chat.example.test");
    EXPECT_EQ(profile->groupForContact(room), profile->conferencesGroup());
}

TEST_F(MMPProfileTest, TypingEndsElevenSecondsAfterTheLastNotice) {
    MessageRecorder messages;
    // Typing time is kept in whole seconds, while the test clock advances in milliseconds.
    const quint32 now = quint32(platform::Clock::instance().now().toSecsSinceEpoch());
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&anna);
        c->setStatus(1);
        c->setTypingSince(now);
    }
    clock.clock.advance(5000);
    clock.clock.advance(5000); // 10 s: still typing
    EXPECT_TRUE(IMContactHandle::SafeAccessAs<IIMContact>(&anna)->isTyping());
    EXPECT_TRUE(messages.events.isEmpty());
    // This brings the total to 15 s, past the limit, so the end of typing is announced. The
    // further 10 s below check that it is announced only once.
    clock.clock.advance(5000);
    EXPECT_EQ(messages.events, QStringList{"typing 0"});
    clock.clock.advance(10000);
    EXPECT_EQ(messages.events.size(), 1);
}

TEST_F(MMPProfileTest, SetStatusTellsWhetherItConnectsOrDisconnects) {
    EXPECT_EQ(profile->setStatus(1, false, {}, {}), 0); // offline -> online: connecting
    // The test marks the session connected by hand; the same kind of call then returns 1, a plain
    // change of status, instead of 0. Going to status 0 returns 2.
    session->connected = true;
    EXPECT_EQ(profile->setStatus(2, false, {}, {}), 1);
    EXPECT_EQ(profile->setStatus(1, true, {}, {}), 1);
    EXPECT_EQ(profile->setStatus(0, false, {}, {}), 2);
    // With the second argument true, status 1 goes out as 4. The first status is passed to the
    // session even though it was not connected yet.
    EXPECT_EQ(session->sent.filter("status"), (QStringList{"status 1", "status 2", "status 4", "status 0"}));
}

TEST_F(MMPProfileTest, ConferenceMemberCardsComeFromTheStoreOrAreAskedFor) {
    IMContactHandle room = profile->makeConferenceContact("room@chat.example.test", "Комната", {});
    MPL::MMPContactInfo card;
    card.firstName = "Анна";
    card.lastName = "Каренина";
    auto* cards = static_cast<MMPProfilesFactory*>(profile->factory());
    // The card is stored under a key made from both the room and the member address.
    cards->saveConferenceAnketa(
        MMPProfile::conferenceMemberKey("room@chat.example.test", "anna@example.test"), card.toBytes());
    session->sent.clear();

    EXPECT_EQ(profile->conferenceMemberInfo(room, "anna@example.test").lastName, "Каренина");
    EXPECT_TRUE(session->sent.isEmpty());
    // A missing card does not block the caller: an empty one is returned at once, and the request
    // for the real one is sent.
    EXPECT_TRUE(profile->conferenceMemberInfo(room, "boris@example.test").firstName.isEmpty());
    EXPECT_EQ(session->sent, QStringList{"card boris@example.test"});
}

TEST_F(MMPProfileTest, ChangesWaitingForTheSaveTimerAreWrittenWhenTheProfileGoes) {
    profile->makeTemporaryContact("stranger@example.test"); // saves 1 ms later; the clock stands still
    // With the clock still, the save timer cannot fire, so only the destructor can write the
    // change. The new profile then has to read the contact back from storage.
    delete profile;
    profile = newProfile();
    profile->load();
    EXPECT_TRUE(profile->contactByUid("stranger@example.test"));
}

TEST_F(MMPProfileTest, ASearchResultNamesAListedContactOrANewTemporaryOne) {
    MPL::MMPContactInfo card;
    card.username = "boris";
    card.domain = "example.test";
    card.nickname = "Борис";
    card.sex = -1;
    auto* result = new MMPAnketaInfo(profile);
    result->assign(card);
    EXPECT_EQ(result->address(), "boris@example.test");
    EXPECT_EQ(result->sex, 0) << "an unknown sex reads as 0";
    IMContactHandle boris = result->contact();
    EXPECT_TRUE(IMContactBase::isTemporary(boris));
    EXPECT_EQ(IMContactHandle::SafeAccessAs<IIMContact>(&boris)->displayName(), "Борис");
    // Asking again must return the same temporary contact, not make a second one.
    EXPECT_EQ(result->contact(), boris);
    MMPProfileNotifies::addReferences({result}, 2);
    // A result starts with one reference of its own, so adding 2 gives 3, and it takes three
    // deref() calls to release it.
    EXPECT_EQ(result->refCount(), 3);
    result->deref();
    result->deref();
    result->deref(); // the last one deletes it

    auto* listed = new MMPAnketaInfo(profile);
    listed->userName = "anna";
    listed->domain = "example.test";
    EXPECT_EQ(listed->contact(), anna);
    listed->deref();
}

TEST(BirthdayTest, DaysUntilTheNextBirthday) {
    struct Case {
        QDate birth, today;
        // Empty when there is no usable birthday, either an invalid date or one in year 1. Zero is
        // a real answer and means the birthday is today.
        std::optional<int> days;
    };
    // For a birthday of 1 March and a today of 2 March 2026, the next one is 1 March 2027, 364
    // days away. For 29 February, 2026 has no such day, so the count runs from the 20th to the
    // 28th and gives 8.
    const Case cases[] = {
        {QDate(1990, 5, 17), QDate(2026, 5, 17), 0},         {QDate(1990, 5, 17), QDate(2026, 5, 10), 7},
        {QDate(1990, 1, 20), QDate(2026, 1, 5), 15}, // a January birthday later this month
        {QDate(1990, 1, 2), QDate(2026, 12, 30), 3}, // across the new year
        {QDate(1990, 3, 1), QDate(2026, 3, 2), 364}, // just passed: next year
        {QDate(1992, 2, 29), QDate(2026, 2, 20), 8}, // kept on the 28th outside leap years
        {QDate(1, 5, 17), QDate(2026, 5, 17), std::nullopt}, {QDate(), QDate(2026, 5, 17), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IMProfileBase::daysUntilBirthday(c.birth, c.today), c.days)
            << c.birth.toString().toStdString();
}

} // namespace
