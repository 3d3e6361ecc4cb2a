/*
 * Drives the protocol status by hand through startPerforming and reached, and checks which notices
 * its observer gets and which flags remain. The local recorder writes each notice as a line, so
 * whole sequences are compared in order, including the notices that must not appear. The last test
 * covers what survives saving.
 */
#include "mprotolib/mmp/mmpprotocolstatus.h"

#include <gtest/gtest.h>

using namespace MPL;

namespace {

struct Recorder : MMPProtocolStatusObserver {
    QStringList log;
    void currentMmpProtocolStatusReached(MMPProtocolStatusData d) override {
        // Prints status, performing and reason: "reached 0 0 2" is offline, settled, reason 2.
        log << QStringLiteral("reached %1 %2 %3").arg(d.status).arg(d.performing).arg(d.reason);
    }
    void currentMmpProtocolStatusStartPerforming(MMPProtocolStatusData d) override {
        log << QStringLiteral("start %1 %2 %3").arg(d.status).arg(d.performing).arg(d.reason);
    }
    void invalidLoginChanged() override { log << QStringLiteral("invalid"); }
    void logoutChanged() override { log << QStringLiteral("logout"); }
};

} // namespace

TEST(MMPProtocolStatus, LoginRoundAndConditions) {
    MMPProtocolStatus s;
    Recorder r;
    s.addObserver(&r);
    s.addObserver(&r); // listed once
    EXPECT_EQ(s.data(), MMPProtocolStatusData{});

    s.startPerforming(1, 2);
    s.startPerforming(1, 2); // under way already: no notice
    // Refused login while online is under way: condition notice, no start notice.
    s.startPerforming(0, 6);
    // The refusal replaced the target, so this settles at status 0 and not at the 1 first asked
    // for.
    s.reached(2);
    s.startPerforming(1, 2);
    s.startPerforming(0, 6); // refused again: the condition is already known
    s.reached(2);
    EXPECT_TRUE(s.data().invalidLogin);
    // Seven calls leave five lines: the repeated start and the second refusal add none.
    EXPECT_EQ(r.log,
              (QStringList{"start 1 1 2", "invalid", "reached 0 0 2", "start 1 1 2", "reached 0 0 2"}));

    r.log.clear();
    s.reached(7); // applies even over reason 2
    EXPECT_TRUE(s.data().logout);
    s.startPerforming(1, 2);
    s.startPerforming(0, 8); // rate limit: no condition notice
    s.reached(2);
    EXPECT_TRUE(s.data().rateLimited);
    s.startPerforming(1, 2);
    // Getting online clears all three conditions. The "invalid" and "logout" notices come before
    // "reached", and the rate limit ends without a notice.
    s.reached(5);
    EXPECT_EQ(r.log, (QStringList{"logout", "reached 0 0 7", "start 1 1 2", "reached 0 0 2", "start 1 1 2",
                                  "invalid", "logout", "reached 1 0 5"}));
    EXPECT_FALSE(s.data().invalidLogin || s.data().logout || s.data().rateLimited);
}

TEST(MMPProtocolStatus, ConnectionEndKeepsRequestedReason) {
    MMPProtocolStatus s;
    Recorder r;
    s.addObserver(&r);
    s.startPerforming(1, 2);
    s.reached(5);
    s.startPerforming(0, 2); // the profile asks for offline
    s.startPerforming(0, 4);
    s.reached(4);
    // The first reason given for going offline wins: the later 4, from both calls, does not
    // replace the requested 2.
    EXPECT_EQ(s.data().reason, 2u);
    EXPECT_EQ(r.log.last(), "reached 0 0 2");
}

TEST(MMPProtocolStatus, SavedFormKeepsOnlyConditions) {
    MMPProtocolStatusData d;
    d.invalidLogin = true;
    d.logout = true;
    d.rateLimited = true;
    d.status = 1;
    MMPProtocolStatusData target;
    target.reason = 4;
    // Status 1 in the source is not carried over, and the target's own reason 4 is left alone, so
    // loading saved conditions does not disturb a current state.
    ASSERT_TRUE(target.readSavedBytes(d.toSavedBytes()));
    EXPECT_TRUE(target.invalidLogin);
    EXPECT_TRUE(target.logout);
    EXPECT_FALSE(target.rateLimited);
    EXPECT_EQ(target.status, 0u);
    EXPECT_EQ(target.reason, 4u);
    // A single byte is too short for the saved form and is refused.
    EXPECT_FALSE(target.readSavedBytes(QByteArray("\x01", 1)));
}
