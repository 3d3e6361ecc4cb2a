// Phone sign-in, attaching a number and replacing a phone account, against the loopback server, which
// checks every signature with its own code.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/vavphoneregistration.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/improfileslib/vav/vavprofilesfactory.h"
#include "mprotolib/vav/vavsigning.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "testnet/uvo/uvoserver.h"
#include "tests/mprotolib/vav/vavtestclient.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using tivra::test::waitUntil;

namespace {

// Keeps the last answer's data and a status for each operation id, so a test can wait until its
// own id appears in the map and then read the fields. The tests don't hand it to the client; it
// only has to exist while the calls run.
struct Registration : VAVPhoneRegistrationObserver {
    QMap<unsigned, unsigned> statuses;
    QString msisdn, transId;
    LoginWithPhoneNumberResponse login;
    void handleNormalizePhoneNumberResponse(unsigned opid, unsigned status, QMString m, bool) override {
        statuses[opid] = status;
        msisdn = m;
    }
    void handleRequestPhoneValidationResponse(unsigned opid, unsigned status, QMString, QMString t) override {
        statuses[opid] = status;
        transId = t;
    }
    void handleLoginWithPhoneNumberResponse(unsigned opid, LoginWithPhoneNumberResponse reply) override {
        // The login status arrives inside the reply; copying it into the map lets this step be
        // awaited like the others.
        statuses[opid] = reply.statusCode;
        login = reply;
    }
    void handleAttachPhoneNumberResponse(unsigned opid, unsigned status) override { statuses[opid] = status; }
};

// Holds the token and secret got for an account by its password. The tests pass them on: with the
// password to replaceAccount, or turned into a session key for attachPhoneNumber.
struct Replacement : VAVReplaceAccountObserver {
    QMap<unsigned, unsigned> statuses;
    QByteArray token, secret;
    void handleClientLoginDataReponse(unsigned opid, unsigned status, QMByteArray a, QMByteArray s) override {
        statuses[opid] = status;
        token = a;
        secret = s;
    }
    void handleReplaceAccountResponse(unsigned opid, unsigned status) override { statuses[opid] = status; }
};

class VavPhone : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder or a started server. The server is started before configureFor takes it.
        ASSERT_TRUE(dir.isValid());
        vavtest::useCoreFolder(dir);
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        vavtest::configureFor(server);
        registerVavProfilesFactory();
    }
    // The storage directory is static and outlives the fixture, while dir deletes its folder when
    // the fixture is destroyed, so the setting is cleared between tests.
    void TearDown() override { IMProfilesManager::setStorageDirectory({}); }
    static unsigned op() { return IMProfilesManager::operationsManagerInstance()->createOperation(30); }

    // Normalize, ask for the code and sign in; the reply of the last step.
    LoginWithPhoneNumberResponse signIn(const QString& number, bool rightCode = true) {
        // Three separate ids: statuses keeps old entries, so a wait on a reused id would pass at
        // once on an earlier step's answer.
        const unsigned a = op(), b = op(), c = op();
        client.normalizePhoneNumber(QStringLiteral("7"), number, a);
        // Each step waits because the next one reads client.msisdn() or client.transId(). EXPECT
        // is used since ASSERT macros can't stand in a function that returns a value; after a
        // timeout the remaining steps still run.
        EXPECT_TRUE(waitUntil([&] { return events.statuses.contains(a); }));
        client.requestPhoneValidation(QStringLiteral("ru"), client.msisdn(), b);
        EXPECT_TRUE(waitUntil([&] { return events.statuses.contains(b); }));
        // The server's code is read here, after the validation request was answered. With
        // rightCode false, "0000" goes out in its place and the rest of the request is built the
        // same way.
        client.loginWithPhoneNumber(client.msisdn(), client.transId(),
                                    rightCode ? server.lastSmsCode() : QStringLiteral("0000"), c);
        EXPECT_TRUE(waitUntil([&] { return events.statuses.contains(c); }));
        return events.login;
    }

    // Members are destroyed in reverse order: the client goes first, then its observer, then the
    // server, and the folder last.
    QTemporaryDir dir;
    testnet::uvo::UvoServer server;
    Registration events;
    VAVPhoneRegistration client;
};

} // namespace

TEST_F(VavPhone, PhoneSignInYieldsAnAccountThatGoesOnline) {
    const LoginWithPhoneNumberResponse reply = signIn(QStringLiteral("(999) 111-22-33"));
    // The country code "7" and the digits of "(999) 111-22-33" give 79991112233, without a plus;
    // the login id and the server's account name carry the plus.
    EXPECT_EQ(client.msisdn(), QStringLiteral("79991112233"));
    ASSERT_EQ(reply.statusCode, 200u);
    EXPECT_TRUE(reply.newUser);
    EXPECT_TRUE(reply.autoCreated);
    EXPECT_EQ(reply.loginId, QStringLiteral("+79991112233"));
    EXPECT_TRUE(server.hasAccount(QStringLiteral("+79991112233")));

    VAVProfile profile(IMProfilesManager::instance()->vavFactory(),
                       QMThreadsPool::instance()->currentThread());
    MPL::VAVPhoneLoginData login = reply.phoneLoginData();
    profile.applyPhoneLogin(login);
    EXPECT_EQ(profile.uid(), QStringLiteral("+79991112233"));
    EXPECT_TRUE(profile.canReplaceAccount());
    // The profile has two pairs of credentials: those of the phone sign-in, there as soon as
    // applyPhoneLogin returns, and those of the live session, empty until it goes online.
    QMByteArray a, key;
    profile.phoneSessionCredentials(a, key);
    EXPECT_EQ(a, reply.a.toLatin1());
    EXPECT_EQ(key, reply.sessionKey.toLatin1());
    QMString liveA, liveKey;
    profile.currentSessionCredentials(liveA, liveKey);
    EXPECT_TRUE(liveA.isEmpty() && liveKey.isEmpty()); // no session yet
    profile.setStatus(IWIMProfile::Online, false, QString());
    ASSERT_TRUE(waitUntil([&] { return profile.connectedFlag(); }));
    // No clientLogin request means that the session was not opened with a login and password.
    EXPECT_EQ(server.requestCount(QStringLiteral("auth/clientLogin")), 0);
    // The live session signed in with the phone's keys.
    ASSERT_TRUE(waitUntil([&] {
        // Read again on each poll, so the test doesn't depend on the live keys being there at the
        // moment connectedFlag turns true.
        profile.currentSessionCredentials(liveA, liveKey);
        return !liveA.isEmpty();
    }));
    EXPECT_EQ(liveA, reply.a);
    EXPECT_EQ(liveKey, reply.sessionKey);
}

TEST_F(VavPhone, AWrongCodeSignsNobodyIn) {
    const LoginWithPhoneNumberResponse reply = signIn(QStringLiteral("9992223344"), false);
    EXPECT_EQ(reply.statusCode, 400u);
    EXPECT_TRUE(reply.a.isEmpty());
    // Asking for a code does not create the account by itself, and neither does a refused login.
    EXPECT_FALSE(server.hasAccount(QStringLiteral("+79992223344")));
}

TEST_F(VavPhone, TheServerVerifiesTheReplacementSignatures) {
    const LoginWithPhoneNumberResponse phone = signIn(QStringLiteral("9993334455"));
    ASSERT_EQ(phone.statusCode, 200u);
    Replacement replacement;
    VAVReplaceAccount replace;
    const unsigned keys = op();
    replace.requestLoginData(keys, QStringLiteral("carol"), QStringLiteral("carol-pass"));
    ASSERT_TRUE(waitUntil([&] { return replacement.statuses.contains(keys); }));
    ASSERT_EQ(replacement.statuses.value(keys), 200u);
    // With an empty token the refusal below could come from the token and would prove nothing
    // about the signature.
    ASSERT_FALSE(replacement.token.isEmpty());

    // Signed with a wrong key of the phone account: refused, nothing moves.
    const unsigned forged = op();
    // Apart from the operation id, this differs from the accepted call below in the phone key
    // alone, so the 400 is due to that key.
    replace.replaceAccount(forged, phone.a.toLatin1(), "not-the-key", replacement.token, "carol-pass",
                           replacement.secret);
    ASSERT_TRUE(waitUntil([&] { return replacement.statuses.contains(forged); }));
    EXPECT_EQ(replacement.statuses.value(forged), 400u);
    EXPECT_TRUE(server.hasAccount(QStringLiteral("+79993334455")));

    // A new id is needed: the map still holds 400 under the forged one, and waiting on that would
    // end at once.
    const unsigned real = op();
    replace.replaceAccount(real, phone.a.toLatin1(), phone.sessionKey.toLatin1(), replacement.token,
                           "carol-pass", replacement.secret);
    ASSERT_TRUE(waitUntil([&] { return replacement.statuses.contains(real); }));
    EXPECT_EQ(replacement.statuses.value(real), 200u);
    // On success the number moves to carol and the phone account is gone from the server.
    EXPECT_EQ(server.phoneOf(QStringLiteral("carol")), QStringLiteral("+79993334455"));
    EXPECT_FALSE(server.hasAccount(QStringLiteral("+79993334455")));
    QStringList fields;
    // Takes the name before the first '=' of each pair, so "a=x" gives "a". Order and repeats are
    // kept, and the comparison below checks both.
    for (const QByteArray& pair : server.lastBody(QStringLiteral("smsreg/replaceAccount.php")).split('&'))
        fields.append(QString::fromLatin1(pair.left(pair.indexOf('='))));
    // The names are sorted, the signature among them: sig_sha256 stands before ts, not at the end.
    EXPECT_EQ(fields,
              (QStringList{"a", "f", "f", "fromUinSignedUrl", "k", "k", "r", "r", "sig_sha256", "ts"}));
}

TEST_F(VavPhone, AttachingANumberIsSignedWithTheAccountsKey) {
    Replacement replacement;
    // Used just to get alice's token and secret; no account is replaced in this test.
    VAVReplaceAccount keysOnly;
    const unsigned keys = op();
    keysOnly.requestLoginData(keys, QStringLiteral("alice"), QStringLiteral("alice-pass"));
    ASSERT_TRUE(waitUntil([&] { return replacement.statuses.contains(keys); }));
    // attachPhoneNumber takes a ready session key, unlike replaceAccount, which is given the
    // password and the secret. So the key is derived here from both.
    const QString sessionKey = QString::fromLatin1(
        MPL::sessionKeyFor(QStringLiteral("alice-pass"), QString::fromLatin1(replacement.secret)));
    // The first two steps of signIn without its login, which would create an account for this
    // number.
    const unsigned a = op(), b = op();
    client.normalizePhoneNumber(QStringLiteral("7"), QStringLiteral("9995556677"), a);
    ASSERT_TRUE(waitUntil([&] { return events.statuses.contains(a); }));
    client.requestPhoneValidation(QStringLiteral("ru"), client.msisdn(), b);
    ASSERT_TRUE(waitUntil([&] { return events.statuses.contains(b); }));
    const unsigned wrong = op();
    // Token and code are right and the key alone is wrong. The same code is accepted in the next
    // attempt, so this refusal does not use it up.
    client.attachPhoneNumber(QString::fromLatin1(replacement.token), QStringLiteral("bad"),
                             server.lastSmsCode(), wrong);
    ASSERT_TRUE(waitUntil([&] { return events.statuses.contains(wrong); }));
    EXPECT_EQ(events.statuses.value(wrong), 400u);
    const unsigned right = op();
    client.attachPhoneNumber(QString::fromLatin1(replacement.token), sessionKey, server.lastSmsCode(), right);
    ASSERT_TRUE(waitUntil([&] { return events.statuses.contains(right); }));
    EXPECT_EQ(events.statuses.value(right), 200u);
    EXPECT_EQ(server.phoneOf(QStringLiteral("alice")), QStringLiteral("+79995556677"));
    // The body holds the common fields and the signed ones, in key order: "f", "k" and "r" twice.
    QStringList fields;
    for (const QByteArray& pair : server.lastBody(QStringLiteral("smsreg/attachPhoneNumber.php")).split('&'))
        fields.append(QString::fromLatin1(pair.left(pair.indexOf('='))));
    EXPECT_EQ(fields, (QStringList{"a", "f", "f", "k", "k", "msisdn", "r", "r", "sig_sha256", "sms_code",
                                   "trans_id", "ts"}));
    // A token with base64 padding goes out as it is (the server refuses a token it never gave).
    const unsigned padded = op();
    client.attachPhoneNumber(QStringLiteral("dG9rZW4="), sessionKey, server.lastSmsCode(), padded);
    ASSERT_TRUE(waitUntil([&] { return events.statuses.contains(padded); }));
    // Any status but 0 will do: it shows that the server answered, whatever its reason for
    // refusing.
    EXPECT_NE(events.statuses.value(padded), 0u);
    // The closing "&" pins the whole value: a bare "=" or one encoded twice, as %253D, would not
    // match.
    EXPECT_TRUE(server.lastBody(QStringLiteral("smsreg/attachPhoneNumber.php")).startsWith("a=dG9rZW4%3D&"));
    // A code with a separator in it is refused before it is sent.
    const unsigned unsafe = op();
    // Put into the body as it is, this code would end its own field and add a second one, ts=1.
    client.attachPhoneNumber(QString::fromLatin1(replacement.token), sessionKey, QStringLiteral("1&ts=1"),
                             unsafe);
    // There is no wait, so the refusal has to be reported before the call returns. The default of
    // 99 tells a missing report from a reported 0, which a plain value() would also give for an
    // absent id.
    EXPECT_EQ(events.statuses.value(unsafe, 99), 0u);
}
