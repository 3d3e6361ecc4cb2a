#include "mprotolib/improfileslib/contactlistdiff.h"
#include "mprotolib/improfileslib/imcontactbase.h"
#include "profilestestsupport.h"
#include "tests/support/testsupport.h"

namespace {

struct ChangeSet {
    IMContactHandleList addedGroups;
    IMChildrenByUid added;
    IMChildrenByUid removed;
    IMContactHandleList removedGroups;
};

class ChangeRecorder : public ContactListChanger {
public:
    QList<ChangeSet> sets;
    void handleChanges(IIMProfile*, IMContactHandleList addedGroups, IMChildrenByUid added,
                       IMChildrenByUid removed, IMContactHandleList removedGroups) override {
        sets.append({addedGroups, added, removed, removedGroups});
    }
};

struct Record {
    QString email;
    QString name;
    int group;
    quint32 flags = 0;
    QString phones = {};
};

class ContactTreeTest : public ProfileTest {
protected:
    // How a list ends: as the KVIM adapter ends it (one call), or step by step through the tree
    // actions; `sweep` false is a truncated list.
    enum class End { Finish, Steps };
    // What the KVIM adapter does with one complete list: groups by index, then the contacts. The
    // contacts whose cards are old land in `stale`.
    void receiveList(const QList<QPair<int, QString>>& groups, const QList<Record>& contacts,
                     End end = End::Finish, bool sweep = true) {
        profile->captureContactList();
        profile->beginContactList();
        QHash<int, IMContactHandle> byIndex;
        for (const auto& [index, name] : groups)
            byIndex.insert(index, group(index, name));
        for (const Record& r : contacts) {
            IMContactHandle target = byIndex.value(r.group);
            if (r.flags & KvimFlags::Phone) {
                target = profile->phonesGroup();
                IMContactHandle::SafeAccessAs<IIMContact>(&target)->addFlags(ContactFlags::Confirmed);
            }
            profile->applyContactListEntry(entry(r.email, r.name, r.flags, r.group, r.phones), target);
        }
        stale.clear();
        if (end == End::Finish) {
            profile->finishContactList(sweep, &stale);
            return;
        }
        if (sweep)
            profile->applyToAllContacts(MMPProfile::TreeAction::Sweep);
        profile->populateNotInListGroup();
        profile->mergeHashListClear();
        profile->mergeChangesAndReleaseContactList();
        profile->applyToAllContacts(MMPProfile::TreeAction::CollectStaleCards, 0, &stale);
    }
    ChangeSet nextChanges() {
        const int before = changes.sets.size();
        EXPECT_TRUE(tivra::test::waitUntil([&] { return changes.sets.size() > before; }));
        return changes.sets.value(before);
    }
    static QStringList uids(const IMChildrenByUid& map) {
        QStringList out;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            IMContactHandle::SafeAccessAs<IIMContact> g(&it.key());
            for (const QString& uid : it.value().keys())
                out.append(g->displayName() + "/" + uid);
        }
        out.sort();
        return out;
    }

    static QStringList uids(const IMContactHandleList& contacts) {
        QStringList out;
        for (const IMContactHandle& contact : contacts)
            out.append(IMContactHandle::SafeAccessAs<IIMContact>(&contact)->uid());
        out.sort();
        return out;
    }

    ChangeRecorder changes;
    IMContactHandleList stale;
};

TEST_F(ContactTreeTest, ASecondListMovesAndRemovesKeepingEveryObject) {
    receiveList({{0, "Друзья"}, {1, "Работа"}}, {{"anna@example.test", "Анна", 0},
                                                 {"boris@example.test", "Борис", 0},
                                                 {"vera@example.test", "Вера", 1}});
    ChangeSet first = nextChanges();
    EXPECT_EQ(first.addedGroups.size(), 2);
    EXPECT_EQ(uids(first.added), (QStringList{"Друзья/anna@example.test", "Друзья/boris@example.test",
                                              "Работа/vera@example.test"}));
    EXPECT_TRUE(first.removed.isEmpty());
    const IMContactHandle anna = profile->contactByUid("anna@example.test");
    const IMContactHandle friends = first.addedGroups.value(0);

    // Anna moves to work, Vera leaves, the first group is renamed on the server.
    receiveList({{0, "Близкие"}, {1, "Работа"}},
                {{"anna@example.test", "Анна", 1}, {"boris@example.test", "Борис", 0}});
    ChangeSet second = nextChanges();
    EXPECT_TRUE(second.addedGroups.isEmpty());
    EXPECT_TRUE(second.removedGroups.isEmpty());
    EXPECT_EQ(uids(second.removed), (QStringList{"Близкие/anna@example.test", "Работа/vera@example.test"}));
    // Boris stays where he was: reported only as changed (his list entry was applied again).
    EXPECT_EQ(uids(second.added), (QStringList{"Близкие/boris@example.test", "Работа/anna@example.test"}));
    // The moved contact is the same object in both maps and in the tree: the app keeps its history.
    EXPECT_EQ(profile->contactByUid("anna@example.test"), anna);
    EXPECT_EQ(second.removed.value(friends).value("anna@example.test"), anna);
    EXPECT_EQ(tree(), (QStringList{"Близкие:boris@example.test", "Работа:anna@example.test"}));
}

TEST_F(ContactTreeTest, AnUnchangedReloadReportsNothingRemoved) {
    receiveList({{0, "Друзья"}}, {{"anna@example.test", "Анна", 0}});
    nextChanges();
    // The app refreshes and clears the changed mark.
    IMContactHandle anna = profile->contactByUid("anna@example.test");
    { IMContactHandle::SafeAccessAs<IIMContact>(&anna)->removeFlags(ContactFlags::Changed); }
    const IMContactHandleList groups = profile->groupsList();
    {
        IMContactHandle::SafeAccessAs<IIMContact> g(&groups[0]);
        g->removeFlags(ContactFlags::Changed);
    }
    receiveList({{0, "Друзья"}}, {{"anna@example.test", "Анна", 0}});
    ChangeSet again = nextChanges();
    EXPECT_TRUE(again.removed.isEmpty());
    EXPECT_TRUE(again.removedGroups.isEmpty());
    EXPECT_EQ(profile->contactByUid("anna@example.test"), anna);
}

TEST_F(ContactTreeTest, TemporaryContactsSurviveAListAndJoinItWhenListed) {
    receiveList({{0, "Друзья"}}, {});
    IMContactHandle stranger = profile->makeTemporaryContact("stranger@example.test");
    EXPECT_TRUE(IMContactBase::isTemporary(stranger));

    receiveList({{0, "Друзья"}}, {});
    EXPECT_EQ(profile->contactByUid("stranger@example.test"), stranger);

    receiveList({{0, "Друзья"}}, {{"stranger@example.test", "Незнакомец", 0}});
    EXPECT_EQ(profile->contactByUid("stranger@example.test"), stranger);
    EXPECT_FALSE(IMContactBase::isTemporary(stranger));
    IMContactHandle::SafeAccessAs<MMPContact> c(&stranger);
    EXPECT_FALSE(c->hasFlag(ContactFlags::Temporary));
    EXPECT_EQ(c->displayName(), "Незнакомец");
}

TEST_F(ContactTreeTest, AListEndedInOneWalkGivesWhatItsStepsGive) {
    // The same three lists on two profiles, one ending them in one walk and one step by step: each
    // list leaves the same tree, reports the same changes and finds the same old cards, once each.
    QList<QStringList> results[2];
    for (End end : {End::Finish, End::Steps}) {
        delete profile;
        profile = newProfile(end == End::Finish ? "one@example.test" : "steps@example.test");
        QList<QStringList>& result = results[int(end)];
        auto record = [&] {
            QMThreadsPool::instance()->serializerThread()->flush();
            QStringList reported;
            for (const ChangeSet& set : changes.sets)
                reported << "+" + uids(set.added).join(' ') << "-" + uids(set.removed).join(' ');
            changes.sets.clear();
            result << tree() << reported << uids(stale);
        };
        receiveList({{0, "Друзья"}, {1, "Работа"}},
                    {{"anna@example.test", "Анна", 0},
                     {"boris@example.test", "Борис", 0},
                     {"vera@example.test", "Вера", 1}},
                    end);
        record();
        // Boris was a stranger before his entry: once the list drops him he waits among the strangers.
        IMContactHandle boris = profile->contactByUid("boris@example.test");
        IMContactHandle::SafeAccessAs<IIMContact>(&boris)->addFlags(ContactFlags::Temporary);
        profile->makeTemporaryContact("stranger@example.test");
        receiveList({{0, "Друзья"}}, {{"anna@example.test", "Анна", 0}}, end);
        record();
        // A truncated list removes nothing.
        receiveList({{0, "Друзья"}}, {}, end, false);
        record();
        // A contact named twice ends where its second entry puts it; the group it left in between
        // still loses what the list did not name (Gleb), as the one it ends in does (Anna).
        receiveList({{0, "Друзья"}, {1, "Работа"}},
                    {{"anna@example.test", "Анна", 0},
                     {"vera@example.test", "Вера", 1},
                     {"gleb@example.test", "Глеб", 1}},
                    end);
        record();
        receiveList({{0, "Друзья"}, {1, "Работа"}},
                    {{"vera@example.test", "Вера", 1}, {"vera@example.test", "Вера", 0}}, end);
        record();
    }
    EXPECT_EQ(results[0], results[1]);
    ASSERT_EQ(results[0].size(), 15);
    EXPECT_EQ(results[0][12],
              (QStringList{"Друзья:vera@example.test", "Not in list:boris@example.test,stranger@example.test",
                           "Работа:"}));
    EXPECT_EQ(results[0][3], (QStringList{"Друзья:anna@example.test",
                                          "Not in list:boris@example.test,stranger@example.test"}));
    EXPECT_EQ(results[0][5],
              (QStringList{"anna@example.test", "boris@example.test", "stranger@example.test"}));
    EXPECT_EQ(results[0][6], results[0][3]);
    EXPECT_EQ(results[0][8], results[0][5]);
}

TEST_F(ContactTreeTest, AListFindsTheContactsThatChangedPlaceBetweenLists) {
    // A list remembers where it put each contact; what moved, went or came since, by commands or a
    // stranger's message, or by reading the tree back, is still found as the object the tree holds.
    receiveList({{0, "Друзья"}, {1, "Работа"}}, {{"anna@example.test", "Анна", 0},
                                                 {"boris@example.test", "Борис", 0},
                                                 {"vera@example.test", "Вера", 1}});
    nextChanges();
    const IMContactHandleList groups = profile->groupsList();
    ASSERT_EQ(groups.size(), 2);
    const IMContactHandle anna = profile->contactByUid("anna@example.test");
    const IMContactHandle oldBoris = profile->contactByUid("boris@example.test");
    profile->captureContactList();
    // Anna moved to work by a command; Boris removed and added again, as a new object, to work.
    profile->removeContactFromItsGroup(anna);
    IMContactBase::appendContact(groups[1], anna);
    profile->removeContactFromItsGroup(oldBoris);
    const IMContactHandle boris = entry("boris@example.test", "Борис");
    IMContactBase::appendContact(groups[1], boris);
    profile->mergeChangesAndReleaseContactList();
    nextChanges();
    const IMContactHandle gleb = profile->makeTemporaryContact("gleb@example.test");
    nextChanges();

    receiveList({{0, "Друзья"}, {1, "Работа"}}, {{"anna@example.test", "Анна", 0},
                                                 {"boris@example.test", "Борис", 0},
                                                 {"gleb@example.test", "Глеб", 1},
                                                 {"vera@example.test", "Вера", 1}});
    ChangeSet second = nextChanges();
    EXPECT_EQ(tree(), (QStringList{"Друзья:anna@example.test,boris@example.test",
                                   "Работа:gleb@example.test,vera@example.test", "Not in list:"}));
    EXPECT_EQ(profile->contactByUid("anna@example.test"), anna);
    EXPECT_EQ(profile->contactByUid("boris@example.test"), boris);
    EXPECT_EQ(profile->contactByUid("gleb@example.test"), gleb);
    EXPECT_FALSE(IMContactBase::isTemporary(gleb));
    EXPECT_EQ(uids(second.removed), (QStringList{"Not in list/gleb@example.test", "Работа/anna@example.test",
                                                 "Работа/boris@example.test"}));

    // The tree read back from its bytes into another profile: a list there moves the objects it read.
    const QByteArray bytes = profile->contactListToBytes();
    delete profile;
    profile = newProfile();
    profile->captureContactList();
    ASSERT_TRUE(profile->contactListFromBytes(bytes));
    profile->mergeChangesAndReleaseContactList();
    nextChanges();
    const IMContactHandle readVera = profile->contactByUid("vera@example.test");
    ASSERT_TRUE(readVera);
    receiveList({{0, "Друзья"}, {1, "Работа"}}, {{"boris@example.test", "Борис", 1},
                                                 {"vera@example.test", "Вера", 0},
                                                 {"vera@example.test", "Вера", 0},
                                                 {"new@example.test", "Новый", 1},
                                                 {"new@example.test", "Новый", 0}});
    EXPECT_EQ(profile->contactByUid("vera@example.test"), readVera);
    // A new contact named twice is made once and ends where its second entry puts it.
    EXPECT_EQ(tree(), (QStringList{"Друзья:new@example.test,vera@example.test", "Работа:boris@example.test",
                                   "Not in list:"}));
}

TEST_F(ContactTreeTest, PhoneContactsAreKeyedByTheirFirstNumberAndDeletedEntriesIgnored) {
    receiveList({{0, "Друзья"}}, {{"", "Мама", 0, KvimFlags::Phone, "79001112233,74950000000"},
                                  {"gone@example.test", "Ушедший", 0, KvimFlags::Deleted}});
    IMContactHandle mom = profile->contactByUid("79001112233@phone");
    ASSERT_TRUE(mom);
    EXPECT_FALSE(profile->contactByUid("gone@example.test"));
    EXPECT_EQ(profile->findContactByUid("+7 900 111-22-33"), IMContactHandleList{mom}); // an SMS sender
    EXPECT_EQ(profile->findContactByUid("74950000000"), IMContactHandleList{mom});

    receiveList({{0, "Друзья"}}, {{"", "Мама", 0, KvimFlags::Phone, "79001112233"}});
    EXPECT_EQ(profile->contactByUid("79001112233@phone"), mom);
    IMContactHandle::SafeAccessAs<IIMContact> c(&mom);
    EXPECT_TRUE(c->hasFlag(ContactFlags::Phone));
}

TEST_F(ContactTreeTest, ReadersSeeTheSnapshotWhileAChangeIsOpen) {
    receiveList({{0, "Друзья"}}, {{"anna@example.test", "Анна", 0}});
    profile->captureContactList();
    profile->removeContactFromItsGroup(profile->contactByUid("anna@example.test"));
    EXPECT_TRUE(profile->contactByUid("anna@example.test")); // the snapshot still holds her
    profile->mergeChangesAndReleaseContactList();
    EXPECT_FALSE(profile->contactByUid("anna@example.test"));
}

TEST_F(ContactTreeTest, ChangesMadeInPlaceReportWhatASnapshotComparisonFinds) {
    // Groups change their children in place and keep a record of what they held, or, when a reader
    // shares their children as the change begins, that reader's copy. Either way the change set and what
    // readers see while the change is open must be what comparing copies of the tree taken before and after
    // gives.
    QList<Record> listed;
    for (int i = 0; i < 40; ++i) {
        listed.append({QString("a%1@example.test").arg(i), "А", 0});
        listed.append({QString("b%1@example.test").arg(i), "Б", 1});
    }
    receiveList({{0, "Друзья"}, {1, "Работа"}}, listed);
    nextChanges();
    const IMContactHandleList groups = profile->groupsList();
    ASSERT_EQ(groups.size(), 2);
    auto copyOfTree = [&] {
        ContactListSnapshot copy = snapshotContactTree(groups);
        for (IMContactHash& children : copy.children)
            children.detach(); // the groups' own children stay unshared
        return copy;
    };
    struct Round {
        int moves;
        bool shared; // a reader holds the first group's children when the change begins
    };
    for (const Round& round : {Round{2, false}, Round{8, true}, Round{30, false}}) {
        const int moves = round.moves;
        SCOPED_TRACE(moves);
        SCOPED_TRACE(round.shared);
        QMThreadsPool::instance()->serializerThread()->flush();
        changes.sets.clear(); // nothing but the tree holds the groups' children now
        const ContactListSnapshot before = copyOfTree();
        IMContactHash reader;
        if (round.shared)
            reader = IMContactHandle::SafeAccessAs<IIMContact>(&groups[0])->contactsHash();
        const QString fresh = QString("new%1@example.test").arg(moves);
        const IMContactHandle stranger = profile->createContact();
        IMContactHandle::SafeAccessAs<MMPContact>(&stranger)->setEmail(fresh);

        profile->captureContactList();
        const IMContactHandleList views = profile->currentGroupsList();
        // Moves both ways, a removal, an addition, and a child taken out and put back.
        int moved = 0;
        for (const QString& uid : before.children[0].keys()) {
            if (moved++ == moves)
                break;
            const IMContactHandle c = before.children[0].value(uid);
            IMContactHandle::SafeAccessAs<IIMContact>(&groups[0])->base()->takeChild(uid);
            IMContactBase::appendContact(groups[1], c);
        }
        const QString back = before.children[1].keys().last();
        const IMContactHandle comesBack = before.children[1].value(back);
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[1])->base()->takeChild(back);
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[0])->base()->takeChild(back);
        IMContactBase::appendContact(groups[0], comesBack);
        const QString gone = before.children[1].keys().first();
        profile->removeContactFromItsGroup(before.children[1].value(gone));
        IMContactBase::appendContact(groups[0], stranger);
        // One taken out and put back where it was (no change), and one replaced by another object of
        // its uid.
        const QString stays = before.children[0].keys().last();
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[0])->base()->takeChild(stays);
        // Put back under the uid it was taken from: an earlier round's contact listed under two uids
        // would otherwise come back under its own.
        IMContactBase::appendContact(groups[0], before.children[0].value(stays), stays);
        const QString replaced = before.children[1].keys().at(1);
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[1])->base()->takeChild(replaced);
        IMContactBase::appendContact(groups[1], entry(replaced, "Другой"));
        // One that visits the first group and goes back; and a new one put in under two uids, then
        // taken out from the first.
        const QString visits = before.children[1].keys().at(2);
        const IMContactHandle visitor = before.children[1].value(visits);
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[1])->base()->takeChild(visits);
        IMContactBase::appendContact(groups[0], visitor);
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[0])->base()->takeChild(visits);
        IMContactBase::appendContact(groups[1], visitor);
        const QString twiceA = QString("twice-a%1@example.test").arg(moves);
        const QString twiceB = QString("twice-b%1@example.test").arg(moves);
        const IMContactHandle twice = entry(twiceA, "Дважды");
        IMContactBase::appendContact(groups[0], twice, twiceA);
        IMContactBase::appendContact(groups[0], twice, twiceB);
        IMContactHandle::SafeAccessAs<IIMContact>(&groups[0])->base()->takeChild(twiceA);

        // Readers still see the tree as it was.
        EXPECT_TRUE(profile->contactByUid(gone));
        EXPECT_FALSE(profile->contactByUid(fresh));
        EXPECT_EQ(IMContactHandle::SafeAccessAs<IIMContact>(&views[1])->contactFromUid(back), comesBack);
        EXPECT_FALSE(IMContactHandle::SafeAccessAs<IIMContact>(&views[0])->contactFromUid(back));
        EXPECT_FALSE(IMContactHandle::SafeAccessAs<IIMContact>(&views[0])->contactFromUid(twiceB));

        const ContactListChangeSet expected = diffContactTrees(before, copyOfTree());
        profile->mergeChangesAndReleaseContactList();
        const ChangeSet reported = nextChanges();
        EXPECT_EQ(uids(reported.added), uids(expected.addedContacts));
        EXPECT_EQ(uids(reported.removed), uids(expected.removedContacts));
        // The moved, the one back, the gone and the replaced.
        EXPECT_EQ(uids(reported.removed).size(), moves + 3);
        EXPECT_TRUE(reported.addedGroups.isEmpty());
        EXPECT_TRUE(reported.removedGroups.isEmpty());
        // A view held past the end of the change keeps the tree it showed.
        for (int g = 0; g < 2; ++g) {
            IMContactHandle::SafeAccessAs<IIMContact> view(&views[g]);
            EXPECT_EQ(view->contactsHash(), before.children[g]);
        }
        EXPECT_TRUE(profile->contactByUid(fresh));
        EXPECT_FALSE(profile->contactByUid(gone));
    }
}

TEST_F(ContactTreeTest, AListEntrySetsTheTreeFlagsOfItsKind) {
    struct Case {
        const char* email;
        quint32 kvimFlags;
        quint32 serverFlags;
        bool wasTemporary;
        quint32 set, clear;
    };
    using namespace ContactFlags;
    const Case cases[] = {
        {"plain@example.test", 0, 0, false, Confirmed | Changed,
         Conference | Phone | AwaitingAuth | Temporary},
        {"room@chat.example.test", KvimFlags::Conference, 0, false, Conference | Confirmed, Phone},
        {"", KvimFlags::Phone, 0, false, Phone | Confirmed, Conference},
        {"waiting@example.test", 0, 1, false, AwaitingAuth, 0},
        {"granted@example.test", 0, 2, true, Confirmed, AwaitingAuth | Temporary},
        {"stranger@example.test", 0, 0, true, Confirmed, AwaitingAuth | Temporary},
    };
    profile->captureContactList();
    const IMContactHandle friends = group(0, "Друзья");
    for (const Case& c : cases) {
        if (c.wasTemporary) {
            IMContactHandle t = profile->makeTemporaryContact(c.email);
            IMContactHandle::SafeAccessAs<IIMContact>(&t)->addFlags(AwaitingAuth);
        }
        IMContactHandle e =
            entry(c.email, "Имя", c.kvimFlags, 0, c.kvimFlags & KvimFlags::Phone ? "79001112233" : "");
        IMContactHandle::SafeAccessAs<MMPContact>(&e)->setServerKvimFlags(c.serverFlags);
        IMContactHandle contact = profile->applyContactListEntry(e, friends);
        IMContactHandle::SafeAccessAs<IIMContact> n(&contact);
        ASSERT_TRUE(n) << c.email;
        EXPECT_EQ(n->flags() & c.set, c.set) << c.email;
        EXPECT_EQ(n->flags() & c.clear, 0u) << c.email;
    }
    profile->mergeChangesAndReleaseContactList();
}

TEST_F(ContactTreeTest, AGroupLeftAloneReportsOnlyItsChangedChildren) {
    const IMContactHandle friends = group(0, "Друзья");
    const IMContactHandle anna = entry("anna@example.test", "Анна");
    const IMContactHandle boris = entry("boris@example.test", "Борис");
    IMContactHandle::SafeAccessAs<IIMContact>(&boris)->removeFlags(ContactFlags::Changed);
    const IMContactHash children{{"anna@example.test", anna}, {"boris@example.test", boris}};
    // The same children, once as the very hash the tree still holds and once as an equal copy.
    IMContactHash copy = children;
    copy.detach();
    for (const IMContactHash& now : {children, copy}) {
        const ContactListSnapshot before{{friends}, {children}};
        const ContactListSnapshot after{{friends}, {now}};
        const ContactListChangeSet changes = diffContactTrees(before, after);
        EXPECT_EQ(uids(changes.addedContacts), QStringList{"Друзья/anna@example.test"});
        EXPECT_TRUE(changes.removedContacts.isEmpty());
        EXPECT_TRUE(changes.addedGroups.isEmpty());
        EXPECT_TRUE(changes.removedGroups.isEmpty());
    }
}

TEST(ContactFlagsTest, StatusChangesMarkTheContact) {
    struct Case {
        quint32 from, to;
        bool changed, cameOnline;
    };
    const Case cases[] = {
        {0, 0, false, false}, {0, 1, true, true},  {1, 1, false, false},
        {1, 2, true, false},  {2, 0, true, false},
    };
    for (const Case& t : cases) {
        MMPContact c(nullptr);
        c.setStatus(t.from);
        c.setTypingSince(123);
        c.removeFlags(ContactFlags::Changed);
        c.setStatus(t.to);
        EXPECT_EQ(c.hasFlag(ContactFlags::Changed), t.changed) << t.from << "->" << t.to;
        EXPECT_EQ(c.hasFlag(ContactFlags::CameOnline), t.cameOnline) << t.from << "->" << t.to;
        EXPECT_EQ(c.typingSince(), t.to == 0 ? 0u : 123u) << "going offline ends typing";
    }
    MMPContact c(nullptr);
    c.addFlags(ContactFlags::Invisible | ContactFlags::ClearsInvisible);
    c.removeFlags(ContactFlags::ClearsInvisible);
    EXPECT_FALSE(c.isInvisible());
}

} // namespace
