// The secret store's reads ahead and its keyring path: every keyring job runs on the store's worker, so
// calls from any thread get an answer, one after another, and never a stale one.
#include "platform/foundation/secretstore.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

namespace {

using platform::SecretBackend;
using platform::SecretResult;
using platform::SecretStore;

const QString kService = QStringLiteral("tivra.account.password");

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No keyring can answer here: the session bus is one that does not exist.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tivra-test-bus");
        qunsetenv("TIVRA_SECRET_BACKEND");
        store().setBackend(SecretBackend::File);
        store().setFilePath(dir.filePath(QStringLiteral("secrets.dat")));
    }
    void TearDown() override {
        store().endPrefetch();
        store().setBackend(SecretBackend::File);
    }
    static SecretStore& store() { return SecretStore::instance(); }

    QTemporaryDir dir;
};

TEST_F(SecretStoreTest, ReadsAheadAnswerWithWhatIsStoredWhenTaken) {
    ASSERT_TRUE(store().writeBlocking(kService, QStringLiteral("kvim|ivan"), QStringLiteral("old")).ok);
    ASSERT_TRUE(store().writeBlocking(kService, QStringLiteral("uvo|ivan"), QStringLiteral("token")).ok);
    // The automatic choice probes the keyring on the worker; the main thread only waits for the answer.
    store().setBackend(SecretBackend::Automatic);

    store().prefetch({{kService, QStringLiteral("kvim|ivan")},
                      {kService, QStringLiteral("uvo|ivan")},
                      {kService, QStringLiteral("kvim|nobody")}});
    // A password typed meanwhile wins over the one read ahead, however far the worker has got.
    ASSERT_TRUE(store().writeBlocking(kService, QStringLiteral("kvim|ivan"), QStringLiteral("new")).ok);

    EXPECT_EQ(store().readBlocking(kService, QStringLiteral("kvim|ivan")).secret, QStringLiteral("new"));
    EXPECT_EQ(store().readBlocking(kService, QStringLiteral("uvo|ivan")).secret, QStringLiteral("token"));
    EXPECT_TRUE(store().readBlocking(kService, QStringLiteral("kvim|nobody")).notFound);
    EXPECT_EQ(store().activeBackend(), SecretBackend::File);

    // An answer read ahead is taken once: a removal afterwards is seen by the next read.
    store().prefetch({{kService, QStringLiteral("uvo|ivan")}});
    EXPECT_TRUE(store().readBlocking(kService, QStringLiteral("uvo|ivan")).ok);
    ASSERT_TRUE(store().removeBlocking(kService, QStringLiteral("uvo|ivan")).ok);
    EXPECT_TRUE(store().readBlocking(kService, QStringLiteral("uvo|ivan")).notFound);
}

TEST_F(SecretStoreTest, KeyringCallsFromAnyThreadEachGetAnAnswer) {
    store().setBackend(SecretBackend::Keyring);
    // Without a keyring every job fails; what matters is that each one ends, including the ones queued
    // behind another and the ones asked from another thread.
    for (int i = 0; i < 2; ++i) {
        const SecretResult r = store().readBlocking(kService, QStringLiteral("kvim|ivan"));
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
    }
    std::optional<SecretResult> fromThread;
    std::thread other(
        [&] { fromThread = store().writeBlocking(kService, QStringLiteral("kvim|ivan"), "x"); });
    other.join();
    ASSERT_TRUE(fromThread.has_value());
    EXPECT_FALSE(fromThread->ok);

    store().prefetch({{kService, QStringLiteral("kvim|ivan")}});
    EXPECT_FALSE(store().readBlocking(kService, QStringLiteral("kvim|ivan")).ok);

    // Asynchronous: answered on the context's thread; a context that goes first gets nothing.
    QObject context;
    std::optional<SecretResult> answered;
    QThread* answeredOn = nullptr;
    auto gone = std::make_unique<QObject>();
    bool goneAnswered = false;
    store().read(kService, QStringLiteral("kvim|ivan"), gone.get(),
                 [&](const SecretResult&) { goneAnswered = true; });
    gone.reset();
    store().remove(kService, QStringLiteral("kvim|ivan"), &context, [&](const SecretResult& r) {
        answered = r;
        answeredOn = QThread::currentThread();
    });
    ASSERT_TRUE(tivra::test::waitUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(answered->ok);
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_FALSE(goneAnswered);
}

} // namespace
