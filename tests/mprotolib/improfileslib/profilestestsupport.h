// A KVIM profile on the test's own thread with a session that records what the profile sends, and
// listeners that record the events the profile raises. Main thread only.
#pragma once

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every command becomes one line "name arg,arg..." in `sent`; each command that has an answer gets
// the next sequence number.
class RecordingSession : public MMPSessionCommands {
public:
    QStringList sent;
    // Commands without a return value use up a number too: after a logout recorded as 100, the
    // next message returns 101. Tests should read this value rather than count only the commands
    // that have an answer.
    quint32 nextSeq = 100;
    // Set by a test to choose what connectedToHost() reports; no command here changes it.
    bool connected = false;
    // Opaque to the session: a test puts bytes here, the profile reads them to save and overwrites
    // them when it restores.
    QByteArray xeps;

    // The number is returned before it is advanced, so the first command gets 100.
    quint32 record(const QString& line) {
        sent.append(line);
        return nextSeq++;
    }

    // Only the login is recorded; the second argument is left out of the line.
    void setCredentials(const QString& l, const QString&) override { record("credentials " + l); }
    void setServer(const QString& h, quint16 p, bool) override {
        record(QString("server %1:%2").arg(h).arg(p));
    }
    void changeStatus(quint32 s, const QString&, const QString&) override {
        record(QString("status %1").arg(s));
    }
    bool connectedToHost() const override { return connected; }
    // Constant, so the connecting state cannot be produced with this session.
    bool isConnecting() const override { return false; }
    MPL::MMPProtocolStatusData protocolStatusData() const override { return status; }
    void setProtocolStatusData(const MPL::MMPProtocolStatusData& d) override { status = d; }
    void logout() override { record("logout"); }
    void unsubscribePush() override { record("unsubscribe"); }
    // Of the four arguments only the second appears in the line.
    void setBackgroundPNToken(const QString&, const QString& t, const QString&, quint32) override {
        record("pn " + t);
    }
    QByteArray xepsToByteArray() const override { return xeps; }
    void restoreXeps(const QByteArray& b) override { xeps = b; }
    // The default applies to calls made through a RecordingSession; a call through the base class
    // uses the default declared there. The number passed here is not recorded.
    quint32 sendMessage(const QString& to, const QString& t, quint64 = 0) override {
        return record("message " + to + " " + t);
    }
    void sendTyping(const QString& to) override { record("typing " + to); }
    quint32 sendSMS(const QString& p, const QString& t) override { return record("sms " + p + " " + t); }
    quint32 sendWakeUp(const QString& to) override { return record("wakeup " + to); }
    quint32 requestAuthorization(const QString& to, const QString&, bool) override {
        return record("auth " + to);
    }
    quint32 authorize(const QString& a) override { return record("authorize " + a); }
    quint32 postMicroblog(const QString& t, quint32, quint32, bool) override { return record("post " + t); }
    quint32 changeMicroblogStatus(const QString& t) override { return record("blog " + t); }
    quint32 addGroup(const QString& n, quint32 i) override {
        return record(QString("addGroup %1 %2").arg(n).arg(i));
    }
    quint32 modifyGroup(quint32 id, quint32, const QString& n) override {
        return record(QString("modifyGroup %1 %2").arg(id).arg(n));
    }
    quint32 removeGroup(const QString& n, quint32, quint32) override { return record("removeGroup " + n); }
    quint32 addContact(const QString& a, const QString& n, const QString&, quint32 g, quint32,
                       quint32 f) override {
        // The two-argument arg() fills both places in one pass, so a percent sign in the address
        // is not taken for the second marker. Flags are in hex without a prefix: 16 reads as
        // flags=10.
        return record(QString("addContact %1 %2 group=%3 flags=%4").arg(a, n).arg(g).arg(f, 0, 16));
    }
    quint32 addPhoneContact(const QString& n, const QString&, const QString&, const QString&) override {
        return record("addPhone " + n);
    }
    quint32 modifyContact(const QString& a, quint32, quint32 f, quint32 g, const QString& n,
                          const QString& p) override {
        // Phones come last, so an empty list leaves the line ending in "phones=".
        return record(
            QString("modify %1 %2 group=%3 flags=%4 phones=%5").arg(a, n).arg(g).arg(f, 0, 16).arg(p));
    }
    quint32 removeContact(const QString& a, quint32, quint32, quint32, const QString&,
                          const QString&) override {
        return record("remove " + a);
    }
    quint32 createConference(const QStringList&, const QString& n, int) override {
        return record("conf " + n);
    }
    quint32 addConference(const QString& a, const QString&) override { return record("addConf " + a); }
    quint32 requestMultichatMembers(const QString& c) override { return record("members " + c); }
    quint32 addMultichatMembers(const QString& c, const QStringList& m) override {
        // Members keep the caller's order, so a test must expect them in the order they were
        // passed.
        return record("addMembers " + c + " " + m.join(','));
    }
    quint32 removeMultichatMembers(const QString& c, const QStringList& m) override {
        return record("removeMembers " + c + " " + m.join(','));
    }
    // An address without an @ sends nothing: 0 is returned, no line is added and no number is used
    // up. 79001112233@phone does contain one and is recorded.
    quint32 requestAnketa(const QString& a) override { return a.contains('@') ? record("card " + a) : 0; }
    quint32 searchBuddies(const MPL::MMPSearchParams&) override { return record("search"); }
    quint32 requestMPOPSession() override { return record("webkey"); }
    // Without a key nothing is sent and 0 is returned. Photo and key are written as Latin-1 text,
    // so a test can pass short readable bytes for both.
    quint32 uploadPhoto(const QByteArray& photo, const QByteArray& key) override {
        return key.isEmpty()
                   ? 0
                   : record("upload " + QString::fromLatin1(photo) + " " + QString::fromLatin1(key));
    }
    void requestVoiceSession(const QString& p) override { record("voice " + p); }
    void sendUdpMediaStatusOk(const IMUdpMediaConfig&) override { record("mediaOk"); }
    void sendUdpMediaStatusDecline(const IMUdpMediaConfig&) override { record("mediaDecline"); }
    void sendUdpMediaSignallingJson(const IMUdpMediaConfig&, const QByteArray& j) override {
        record("json " + QString::fromUtf8(j));
    }
    // Only the text argument is kept; the numbers and both flags do not show in the line.
    void sendVoiceSuccess(quint32, quint32, const QString& o, quint32, bool, bool) override {
        record("voiceResult " + o);
    }

    // Holds what setProtocolStatusData() last stored, and protocolStatusData() hands it back
    // unchanged.
    MPL::MMPProtocolStatusData status;
};

// One line per contact-list outcome: "event opid status".
class ClRecorder : public MMPCLOperationsObserver {
public:
    QStringList events;
    // The contact handle is left out, so outcomes are told apart by operation id: id 5 with status
    // 0 gives "groupAdded 5 0".
    void add(const char* e, unsigned opid, unsigned status) {
        events.append(QString("%1 %2 %3").arg(e).arg(opid).arg(status));
    }
    void handleGroupRenamed(unsigned o, IMContactHandle, unsigned s) override { add("groupRenamed", o, s); }
    void handleGroupAdded(unsigned o, IMContactHandle, unsigned s) override { add("groupAdded", o, s); }
    void handleGroupRemoved(unsigned o, IMContactHandle, unsigned s) override { add("groupRemoved", o, s); }
    void handleContactAdded(unsigned o, IMContactHandle, unsigned s) override { add("contactAdded", o, s); }
    void handleContactRemoved(unsigned o, IMContactHandle, unsigned s) override {
        add("contactRemoved", o, s);
    }
    void handleContactRenamed(unsigned o, IMContactHandle, unsigned s) override {
        add("contactRenamed", o, s);
    }
    void handleContactMoved(unsigned o, IMContactHandle, unsigned s) override { add("contactMoved", o, s); }
    void ignoreFlagAdded(unsigned o, IMContactHandle, unsigned s) override { add("ignoreAdded", o, s); }
};

// Notes the events in the order they arrive. Profiles are not named in the lines, so when two of
// them raise the same event the entries look alike.
class GenericRecorder : public GenericObserver {
public:
    QStringList events;
    // Filled only by the single-contact event, so its indexes follow the "single" lines and not
    // the whole event list.
    QList<IMContactHandle> contacts;
    void handleSingleContactAdded(IMContactHandle c, bool created) override {
        contacts.append(c);
        // The flag prints as a digit: "single 1" for a contact that was created, "single 0"
        // otherwise.
        events.append(QString("single %1").arg(created));
    }
    void contactListLoadedFromStorage(IIMProfile*) override { events.append("loaded"); }
    void authRequestSended(IIMProfile*, QString uid, QString) override { events.append("authSent " + uid); }
    void contactBirthdayAfterDays(IMContactHandle, int days) override {
        events.append(QString("birthday %1").arg(days));
    }
};

class ProfileTest : public ::testing::Test {
protected:
    // The storage directory and the session maker are set before the profile is made, because
    // making it already calls the maker and its files belong in the temporary directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        IMProfilesManager::setStorageDirectory(dir.path());
        MMPProfile::setSessionMaker([this](MMPProfile*) {
            auto s = std::make_unique<RecordingSession>();
            // The profile receives the session and this pointer only watches it. Each new profile
            // points it at the newest session, and it must not be used once that session's profile
            // is deleted.
            session = s.get();
            return s;
        });
        profile = newProfile();
    }
    void TearDown() override {
        // The profile goes first, while its directory setting is still in place. The maker is
        // cleared next because it captures this fixture, which is about to end.
        delete profile;
        MMPProfile::setSessionMaker({});
        IMProfilesManager::setStorageDirectory({});
    }
    MMPProfile* newProfile(const QString& login = "me@example.test") {
        // The caller owns the result. The factory belongs to the process-wide manager, and the
        // profile runs on the thread that calls this.
        auto* p = new MMPProfile(IMProfilesManager::instance()->mmpFactory(),
                                 QMThreadsPool::instance()->currentThread());
        // The default login gives a second profile the same files as the first, which is how tests
        // read back what was saved.
        p->setLoginData(login, "secret");
        return p;
    }
    // This is the process-wide registry, so operations may remain from an earlier test; compare
    // ids, not totals.
    static IMOperationsManager* ops() { return IMProfilesManager::operationsManagerInstance(); }

    // A template node as the KVIM adapter fills it from one list record.
    IMContactHandle entry(const QString& email, const QString& name, quint32 kvimFlags = 0,
                          qint32 groupId = 0, const QString& phones = {}) {
        // Made by the profile the member points to now, so after a swap the node belongs to the
        // new one. It is only a template until it is applied to the list or passed to
        // findOrCreateGroup().
        IMContactHandle t = profile->createContact();
        IMContactHandle::SafeAccessAs<MMPContact> c(&t);
        c->setEmail(email);
        c->setDisplayName(name);
        c->setKvimFlags(kvimFlags);
        c->setGroupId(groupId);
        c->setPhones(phones);
        // Bit 0x2 marks a group in the KVIM flags, and the node needs the general group flag as
        // well.
        if (kvimFlags & 0x2)
            c->addFlags(ContactFlags::Group);
        return t;
    }
    IMContactHandle group(int id, const QString& name) {
        // The group id goes in the top byte of the flags and also in the id field: id 1 gives
        // 0x01000002. Ids from 0 to 255 fit, and the cast to unsigned comes before the shift so
        // that ids from 128 up do not overflow a signed int.
        return profile->findOrCreateGroup(entry({}, name, 0x2 | (quint32(id) << 24), id));
    }
    // Names of the groups and, for each, its children's uids, sorted.
    QStringList tree() {
        QStringList out;
        for (const IMContactHandle& g : profile->groupsList()) {
            IMContactHandle::SafeAccessAs<IIMContact> grp(&g);
            QStringList kids = grp->contactsHash().keys();
            // A hash gives its keys in no fixed order, so without sorting two equal trees could
            // compare as different. Groups keep their list order, which is part of the comparison;
            // an empty group gives its name and a colon.
            kids.sort();
            out.append(grp->displayName() + ":" + kids.join(','));
        }
        return out;
    }

    // Built with the fixture, so time is already fake when SetUp() makes the profile, and
    // destroyed after the directory below.
    platform::FakeClockScope clock;
    // Removed with its files when the fixture is destroyed, which is after TearDown() has deleted
    // the profile.
    QTemporaryDir dir;
    RecordingSession* session = nullptr;
    // Owned by the fixture: TearDown() deletes whatever this points to, so a test that swaps in
    // another profile has to delete the one it took out.
    MMPProfile* profile = nullptr;
};
