// The configuration file, the secret store's file back end and the network state.
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/config.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/secretstore.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::Config;
using platform::HostPort;

// One parse covers the tolerated spellings: spaces around the equals sign, both comment signs, a
// quoted value and stray commas. The two commas that end the domains line give empty items, and
// these are dropped, so the list has two entries rather than four.
TEST(Config, ReadsSectionsTypedValuesListsAndHosts) {
    Config config;
    ASSERT_TRUE(config.parse(QStringLiteral("# loopback network\n"
                                            "[kvim]\n"
                                            "server = 127.0.0.1:40123\n"
                                            "domains=example.test, mail.example.test,,\n"
                                            "compression=yes\n"
                                            "; comment\n"
                                            "[uvo]\n"
                                            "api=\"http://127.0.0.1:8080/api\"\n"
                                            "retries=3\n")));
    EXPECT_EQ(config.hostPort(QStringLiteral("kvim"), QStringLiteral("server")).toString(),
              QStringLiteral("127.0.0.1:40123"));
    EXPECT_EQ(config.list(QStringLiteral("kvim"), QStringLiteral("domains")),
              (QStringList{QStringLiteral("example.test"), QStringLiteral("mail.example.test")}));
    EXPECT_TRUE(config.boolean(QStringLiteral("kvim"), QStringLiteral("compression")));
    EXPECT_EQ(config.integer(QStringLiteral("uvo"), QStringLiteral("retries")), 3);
    EXPECT_EQ(config.url(QStringLiteral("uvo"), QStringLiteral("api")).port(), 8080);
    // The last argument is the answer for a key that is absent, so 7 here comes from the caller
    // and not from the text.
    EXPECT_EQ(config.integer(QStringLiteral("uvo"), QStringLiteral("missing"), 7), 7);
    // The key api is set under [uvo] only. Asking for it under [kvim] gives the fallback, which
    // shows that a lookup never spills into another section.
    EXPECT_EQ(config.string(QStringLiteral("kvim"), QStringLiteral("api"), QStringLiteral("x")),
              QStringLiteral("x"));

    QString error;
    EXPECT_FALSE(Config().parse(QStringLiteral("[a]\nkey value\n"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line 2"))) << error.toStdString();
    EXPECT_FALSE(Config().parse(QStringLiteral("[a\n"), &error));
}

TEST(Config, HostPortParsing) {
    struct Case {
        const char* text;
        quint16 defaultPort;
        const char* expected; // null: rejected
    };
    // A default port of 0 means there is no default: host.invalid is accepted with 443 and
    // rejected with 0. An address with several colons and no brackets is taken whole, so ::1 with
    // default 80 comes back as [::1]:80 and its last 1 is not read as a port. 65536 is one more
    // than a quint16 holds.
    const Case cases[] = {
        {"127.0.0.1:2041", 0, "127.0.0.1:2041"},
        {"host.invalid", 443, "host.invalid:443"},
        {"[::1]:5190", 0, "[::1]:5190"},
        {"::1", 80, "[::1]:80"},
        {"host.invalid", 0, nullptr},
        {"host:0", 0, nullptr},
        {"host:65536", 0, nullptr},
        {"host:12x", 0, nullptr},
        {":80", 0, nullptr},
        {"[::1", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = HostPort::parse(QString::fromLatin1(c.text), c.defaultPort);
        // A null expectation must leave the loop body here, because the checks below need both a
        // parsed value and a text to compare it with.
        if (!c.expected) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->toString(), QString::fromLatin1(c.expected));
    }
}

// An address that is there but wrong is refused with the file, the line and the reason, rather than
// replaced by a built-in one.
TEST(Config, BadAddressesAndFilesAreRefusedWithFileLineAndReason) {
    QTemporaryDir dir;
    struct Case {
        const char* line;
        const char* reason;
    };
    // Each reason is only the part of the message that tells one failure from another. The common
    // start, with file, line and section, is checked separately in the loop.
    const Case cases[] = {
        {"direct=127.0.0.1:99999", "port 99999 is outside 1-65535"},
        {"direct=127.0.0.1:0", "port 0 is outside 1-65535"},
        {"direct=127.0.0.1:-5", "port -5 is outside 1-65535"},
        {"direct=127.0.0.1:abc", "port \"abc\" is not a number"},
        {"server=exa mple.test:2042", "host \"exa mple.test\" does not parse"},
        {"server=example.test", "has no port"},
        {"push=https://bad host.test/", "is not an http or https URL"},
        {"photo=ftp://example.test/", "is not an http or https URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Every case writes the same file again. Truncate removes the previous case's line, so
        // exactly one bad line is present at a time.
        const QString path = dir.filePath(QStringLiteral("tivra.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Three good lines come first, which puts the line under test at number 4, the number
        // expected in the message below. Adding a line to this preamble means changing that number
        // too.
        file.write(QByteArray("# test\n[kvim]\ndomains=example.test\n") + c.line + "\n");
        // Closing flushes the buffered text, so that load, which opens the path by itself, finds
        // all of it.
        file.close();
        QString error;
        Config config;
        EXPECT_FALSE(config.load(path, &error));
        EXPECT_TRUE(error.startsWith(path + QStringLiteral(":4: [kvim] "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    // An empty value leaves the key unset; good addresses load.
    Config good;
    EXPECT_TRUE(good.parse(QStringLiteral("[kvim]\ndirect=\nserver=[::1]:2042\npush=http://127.0.0.1:8/x\n"
                                          "[profiles]\nzelvo=zelvo.example.test\n")));
    // A host, or an origin that names its scheme.
    EXPECT_TRUE(good.parse(QStringLiteral("[profiles]\nzelvo=http://127.0.0.1:8080\n")));
    // Only the scheme differs from the accepted origin above, so this refusal is about ftp and not
    // about the host.
    EXPECT_FALSE(good.parse(QStringLiteral("[profiles]\nzelvo=ftp://zelvo.example.test\n")));
    EXPECT_FALSE(good.parse(QStringLiteral("[profiles]\nzelvo=zel vo.example.test\n")));

    QString error;
    // This device yields bytes without end, so the kind of file has to be checked before its
    // content is read to the end.
    EXPECT_FALSE(Config().load(QStringLiteral("/dev/zero"), &error));
    EXPECT_EQ(error, QStringLiteral("/dev/zero: not a regular file"));
    EXPECT_FALSE(Config().load(dir.path(), &error));
    EXPECT_TRUE(error.endsWith(QStringLiteral(": not a regular file")));
    EXPECT_FALSE(Config().load(dir.filePath(QStringLiteral("missing.ini")), &error));
    EXPECT_TRUE(error.endsWith(QStringLiteral(": no such file")));
    const QString big = dir.filePath(QStringLiteral("big.ini"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit. The content is a single long comment line, so a refusal can only
    // come from the size.
    file.write(QByteArray(Config::kMaxFileSize + 1, '#'));
    file.close();
    EXPECT_FALSE(Config().load(big, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << error.toStdString();
}

TEST(Config, CredentialsTravelOnlyOverHttpsOrToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The whole 127 block counts as loopback, not just 127.0.0.1. The host is judged as a whole:
    // 127.0.0.1.example.invalid merely begins like a loopback address and is an ordinary name.
    // Loopback does not excuse the scheme either, so ftp is refused there.
    const Case cases[] = {
        {"https://api.example.invalid/login", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.1.2.3/x", true},
        {"http://[::1]:80/x", true},
        {"http://localhost/x", true},
        {"http://api.example.invalid/x", false},
        {"http://127.0.0.1.example.invalid/x", false},
        {"ftp://127.0.0.1/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::mayCarryCredentials(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(SecretStore, FileBackEndKeepsSecretsInAnOwnerOnlyFile) {
    QTemporaryDir dir;
    // The store is one instance shared by all tests in the process, so each test picks the back
    // end and a path in its own temporary directory before using it.
    auto& store = platform::SecretStore::instance();
    store.setBackend(platform::SecretBackend::File);
    store.setFilePath(dir.filePath(QStringLiteral("secrets.dat")));
    ASSERT_EQ(store.activeBackend(), platform::SecretBackend::File);

    EXPECT_TRUE(store.readBlocking(QStringLiteral("kvim"), QStringLiteral("ivan")).notFound);
    ASSERT_TRUE(
        store.writeBlocking(QStringLiteral("kvim"), QStringLiteral("ivan"), QStringLiteral("пароль")).ok);
    ASSERT_TRUE(
        store.writeBlocking(QStringLiteral("uvo"), QStringLiteral("ivan"), QStringLiteral("token")).ok);
    // Zeroed first, so that if stat fails the mode stays 0 and the check below fails instead of
    // reading garbage.
    struct stat st = {};
    ::stat(QFile::encodeName(store.filePath()).constData(), &st);
    // The mask strips the file type bits from st_mode and leaves the permissions: 0600 is read and
    // write for the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // A fresh load from the file, answered asynchronously on the context's thread.
    store.setFilePath(dir.filePath(QStringLiteral("secrets.dat")));
    QObject context;
    std::optional<platform::SecretResult> result;
    QThread* answeredOn = nullptr;
    store.read(QStringLiteral("kvim"), QStringLiteral("ivan"), &context,
               [&](const platform::SecretResult& r) {
                   result = r;
                   answeredOn = QThread::currentThread();
               });
    // The callback must not run inside read itself, even though the caller is already on the
    // context's thread.
    EXPECT_FALSE(result.has_value());
    // An assertion rather than an expectation, since the next line dereferences the optional.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->secret, QStringLiteral("пароль"));
    EXPECT_EQ(answeredOn, QThread::currentThread());

    ASSERT_TRUE(store.removeBlocking(QStringLiteral("kvim"), QStringLiteral("ivan")).ok);
    EXPECT_TRUE(store.readBlocking(QStringLiteral("kvim"), QStringLiteral("ivan")).notFound);
    EXPECT_EQ(store.readBlocking(QStringLiteral("uvo"), QStringLiteral("ivan")).secret,
              QStringLiteral("token"));
    // A removed secret is not kept in the file's previous generation either.
    QFile previous(platform::AtomicFile::previousGeneration(store.filePath()));
    // The previous generation has to exist and open, otherwise the search below would pass on
    // empty content and prove nothing.
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_FALSE(previous.readAll().contains(QStringLiteral("пароль").toUtf8()));
}

// A damaged secrets file falls back to its previous generation; without one, a read says the secret
// was lost with the file rather than that it was never stored.
TEST(SecretStore, ADamagedFileIsToldApartFromAMissingSecret) {
    QTemporaryDir dir;
    auto& store = platform::SecretStore::instance();
    store.setBackend(platform::SecretBackend::File);
    const QString path = dir.filePath(QStringLiteral("secrets.dat"));
    store.setFilePath(path);
    // The order of the two writes matters. The second one turns the file holding only ivan's
    // secret into the previous generation, so that is what the store can fall back to once the
    // current file is cut.
    ASSERT_TRUE(
        store.writeBlocking(QStringLiteral("kvim"), QStringLiteral("ivan"), QStringLiteral("one")).ok);
    ASSERT_TRUE(
        store.writeBlocking(QStringLiteral("kvim"), QStringLiteral("anna"), QStringLiteral("two")).ok);

    // Cutting the file in half leaves it present but unreadable as a whole, which is a different
    // case from a missing file.
    QFile::resize(path, QFileInfo(path).size() / 2);
    store.setFilePath(path); // read afresh
    EXPECT_EQ(store.readBlocking(QStringLiteral("kvim"), QStringLiteral("ivan")).secret,
              QStringLiteral("one"));

    // Both generations are overwritten, so no fallback remains. Each QFile closes at the end of
    // its turn, which flushes the text before the store reads the path again.
    for (const QString& file : {path, platform::AtomicFile::previousGeneration(path)}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not secrets");
    }
    store.setFilePath(path);
    const platform::SecretResult lost = store.readBlocking(QStringLiteral("kvim"), QStringLiteral("ivan"));
    EXPECT_FALSE(lost.ok);
    // The damaged flag is what lets a caller tell this failure from notFound, which the store
    // reports for a secret that was never stored.
    EXPECT_TRUE(lost.damaged);
    EXPECT_FALSE(lost.error.contains(QStringLiteral("one")));
}

TEST(NetworkState, OverridesReportChangesOnce) {
    auto& state = platform::NetworkState::instance();
    QObject context;
    QList<bool> posted;
    platform::NotificationCenter::instance().observe(
        QString::fromLatin1(platform::kNetworkStateDidChangeNotification), &context,
        [&](const platform::Notification& n) {
            posted << n.userInfo.value(QStringLiteral("reachable")).toBool();
        });
    // The state before this test is unknown, so it is first set to a known value, and whatever
    // that posted is cleared before counting starts.
    state.setOverride(platform::NetworkKind::WiFi);
    posted.clear();
    state.setOverride(platform::NetworkKind::None);
    // Setting the same kind again is no change and must post nothing. A second notification would
    // make the final list false, false, true.
    state.setOverride(platform::NetworkKind::None);
    EXPECT_FALSE(state.isReachable());
    state.setOverride(platform::NetworkKind::Cellular);
    EXPECT_TRUE(state.isReachable());
    EXPECT_EQ(state.kind(), platform::NetworkKind::Cellular);
    // There is no wait before this check: the observer lives on the posting thread, so its handler
    // has run by the time setOverride returns. None gave false and Cellular gave true.
    EXPECT_EQ(posted, (QList<bool>{false, true}));
}
