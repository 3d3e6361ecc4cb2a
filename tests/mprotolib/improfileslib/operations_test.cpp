/*
 * Exercises IMOperationsManager without a profile: operations are created with a timeout in
 * seconds, registered under an owner and key with an optional callback, then answered or left to
 * expire. Time moves only when a test advances the fake clock, so the advances decide the
 * outcomes. An unanswered operation is dropped at its timeout and its callback runs; an answered
 * one skips the callback and stays readable until a later check removes it.
 */
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/threads/qmrequest.h"

#include <gtest/gtest.h>

namespace {

class OperationsTest : public ::testing::Test {
protected:
    // Declared before the registry, so fake time is in place when the registry is built and
    // outlasts it.
    platform::FakeClockScope clock;
    IMOperationsManager registry;
    // Owners are told apart by address: both ints hold 0, yet each has its own key scope.
    const int profileA = 0;
    const int profileB = 0;
};

TEST_F(OperationsTest, IdsAreNeverZeroAndKeysAreScopedByOwner) {
    const unsigned a = registry.createOperation(30);
    const unsigned b = registry.createOperation(30);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);

    // Two sessions number their packets alike: one's answer must not finish the other's operation.
    registry.registerOperation(a, &profileA, 7);
    registry.registerOperation(b, &profileB, 7);
    // The sequence number is set apart from the key, though both are 7 here; it still finds the
    // operation after it finishes.
    registry.setOperationSeq(a, 7);
    EXPECT_EQ(registry.operationForKey(&profileA, 7), a);
    EXPECT_EQ(registry.operationForKey(&profileB, 7), b);
    EXPECT_EQ(registry.operationForKey(&profileA, 8), 0u);

    // A finished operation no longer answers its key, but still its sequence number and its slots.
    registry.setOperationNumber(a, 347);
    registry.finishOperation(a);
    EXPECT_EQ(registry.operationForKey(&profileA, 7), 0u);
    EXPECT_EQ(registry.operationForSeq(&profileA, 7), a);
    EXPECT_EQ(registry.operationNumber(a), 347u);

    // Unknown ids read as nothing and ignore writes.
    registry.setOperationText(9999, "x");
    EXPECT_TRUE(registry.operationText(9999).isEmpty());
    EXPECT_FALSE(registry.registerOperation(9999, &profileA, 1));
}

TEST_F(OperationsTest, ExpiryCallsTheCallbackOnceAndAnsweredOnesNever) {
    QStringList calls;
    const unsigned pending = registry.createOperation(30);
    registry.registerOperation(
        pending, &profileA, 1,
        [&](IMOperation* op) {
            calls.append(QString("expired %1 key %2 sub %3")
                             .arg(op->opid() == pending)
                             .arg(op->key())
                             .arg(op->subKind()));
        },
        6);
    const unsigned answered = registry.createOperation(30);
    registry.registerOperation(answered, &profileA, 2,
                               [&](IMOperation*) { calls.append("answered expired"); });
    EXPECT_TRUE(registry.isCheckRunning());

    clock.clock.advance(20000);
    // Answered at 20 s, this operation has been finished for 10 s when the check at 30 s comes, so
    // that check drops it along with the one that timed out.
    registry.finishOperation(answered);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(registry.operationExists(answered)); // kept a while after its answer

    clock.clock.advance(10000); // the check at 30 s
    EXPECT_EQ(calls, QStringList{"expired 1 key 1 sub 6"});
    EXPECT_FALSE(registry.operationExists(pending));
    EXPECT_FALSE(registry.operationExists(answered));

    clock.clock.advance(60000);
    EXPECT_EQ(calls.size(), 1);
    EXPECT_FALSE(registry.isCheckRunning()); // nothing left to check
}

TEST_F(OperationsTest, FinishedOperationsLeaveAtTheFirstCheckFiveSecondsLater) {
    const unsigned opid = registry.createOperation(300);
    clock.clock.advance(7000);
    registry.finishOperation(opid);
    clock.clock.advance(3000); // check at 10 s: finished 3 s ago
    EXPECT_TRUE(registry.operationExists(opid));
    clock.clock.advance(10000); // check at 20 s
    EXPECT_FALSE(registry.operationExists(opid));
}

TEST_F(OperationsTest, AnOperationWhoseOwnerWentExpiresWithoutCallback) {
    bool called = false;
    const unsigned opid = registry.createOperation(10);
    registry.registerOperation(opid, &profileA, 1, [&](IMOperation*) { called = true; });
    {
        TSLRequestsManager node;
        // The node is destroyed at the closing brace, before the 10 s timeout, so the callback has
        // no living owner to serve.
        registry.linkOperation(opid, &node);
    }
    clock.clock.advance(10000);
    EXPECT_FALSE(called);
    EXPECT_FALSE(registry.operationExists(opid));
}

TEST_F(OperationsTest, ACallbackMayUseTheRegistry) {
    unsigned created = 0;
    const unsigned opid = registry.createOperation(10);
    registry.registerOperation(opid, &profileA, 1,
                               [&](IMOperation*) { created = registry.createOperation(10); });
    // The callback creates its operation at 10 s, in the middle of the expiry; that one runs until
    // 20 s, so the check has to stay on.
    clock.clock.advance(10000);
    ASSERT_NE(created, 0u);
    EXPECT_TRUE(registry.operationExists(created));
    EXPECT_TRUE(registry.isCheckRunning());
}

} // namespace
