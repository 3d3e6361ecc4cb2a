/*
 * Checks when a buffer of received frames accepts a frame, shows it or throws it away, judged by
 * the frame's render time. The fixture supplies the time and calls deliverDue by hand; the answer
 * is the number of milliseconds to wait before the next call. The last test uses the real clock
 * and the buffer's own thread instead.
 */
#include "voip/videoengine/incomingstream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using vie::IncomingVideoStreamBuf;
using vie::RenderFrame;

namespace {

// A 2x2 I420 picture takes 4 + 1 + 1 = 6 bytes. The timestamp serves as a label by which the tests
// recognise a shown frame.
RenderFrame frameAt(int64_t renderTimeMs, uint32_t timestamp = 0) {
    RenderFrame f;
    f.width = 2;
    f.height = 2;
    f.timestamp = timestamp;
    f.renderTimeMs = renderTimeMs;
    f.buffer.assign(6, uint8_t(timestamp));
    return f;
}

class StreamBufTest : public ::testing::Test {
protected:
    int64_t now = 100000;
    // The lambda reads now at each call, so a test moves the buffer's time by changing the member.
    IncomingVideoStreamBuf buf{[this] { return now; }};
    std::vector<uint32_t> shown;
    void SetUp() override {
        buf.SetRenderCallback([this](const RenderFrame& f) { shown.push_back(f.timestamp); });
        ASSERT_EQ(buf.Start(false), 0);
    }
};

} // namespace

TEST_F(StreamBufTest, FramesTooLateOrTooEarlyAreRefusedAndEarlyOnesWait) {
    auto late = frameAt(now - 3000, 1);
    EXPECT_FALSE(buf.AddFrame(late));
    auto ahead = frameAt(now + 5000, 2);
    EXPECT_TRUE(buf.AddFrame(ahead));
    // The caller got a spare buffer back: the frame's was taken, not copied.
    EXPECT_TRUE(ahead.buffer.empty());
    auto far = frameAt(now + 11000, 3);
    EXPECT_FALSE(buf.AddFrame(far));
    // The frame is 5000 ms away, yet the answer is 100: the wait is capped, and it is also 100
    // when nothing is waiting, as below.
    EXPECT_EQ(buf.deliverDue(), 100);
    EXPECT_TRUE(shown.empty());
    // Leaves 5 ms to go, which is within the 10 ms by which frames are handed over early.
    now += 4995;
    EXPECT_EQ(buf.deliverDue(), 100);
    EXPECT_EQ(shown, std::vector<uint32_t>{2});
}

TEST_F(StreamBufTest, OnlyTheNewestDueFrameIsShownAndTheOthersAreRecycled) {
    for (uint32_t ts : {1u, 2u, 3u}) {
        // Render times are 90, 80 and 70 ms in the past, so the three are due together.
        auto f = frameAt(now - 100 + ts * 10, ts);
        ASSERT_TRUE(buf.AddFrame(f));
    }
    auto later = frameAt(now + 50, 4);
    ASSERT_TRUE(buf.AddFrame(later));
    // Wakes 10 ms before the next one is due.
    EXPECT_EQ(buf.deliverDue(), 40);
    EXPECT_EQ(shown, std::vector<uint32_t>{3});
    // The frame that was shown is recycled as well as the two that were skipped.
    EXPECT_EQ(buf.spare(), 3u);
    EXPECT_EQ(buf.waiting(), 1u);
}

TEST_F(StreamBufTest, AFullBufferWithoutSpareFramesRefusesMore) {
    // Runs 301 times. The times stay 1000 to 1300 ms ahead, well within the accepted range, so the
    // refusal that follows comes from the count and not from the frame's time.
    for (int i = 0; i <= 300; ++i) {
        auto f = frameAt(now + 1000 + i);
        ASSERT_TRUE(buf.AddFrame(f)) << i;
    }
    auto one = frameAt(now + 2000);
    EXPECT_FALSE(buf.AddFrame(one));
    buf.Stop();
    auto after = frameAt(now);
    EXPECT_FALSE(buf.AddFrame(after));
}

TEST(StreamBuf, ItsThreadShowsADueFrame) {
    IncomingVideoStreamBuf buf;
    std::mutex m;
    std::condition_variable cv;
    bool seen = false;
    buf.SetRenderCallback([&](const RenderFrame&) {
        std::lock_guard g(m);
        seen = true;
        cv.notify_all();
    });
    ASSERT_EQ(buf.Start(), 0);
    // Stamped from the steady clock in milliseconds, to be due at once by the buffer's own time.
    auto f = frameAt(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count());
    ASSERT_TRUE(buf.AddFrame(f));
    std::unique_lock lock(m);
    // The predicate covers a frame shown before the wait began, whose notification would otherwise
    // be missed.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen; }));
}
