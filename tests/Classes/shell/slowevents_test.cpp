// The slow-event log names what held the main thread: the receiver, its parent, the event's type and
// how deep in other deliveries it ran, and only for deliveries at or over the threshold.
#include "Classes/shell/app/slowevents.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using shell::SlowEvents;

namespace {

// What SlowEvents writes, read back once the writing is done.
class Captured {
public:
    Captured() : file_(open_memstream(&data_, &size_)) {}
    ~Captured() {
        close();
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        close();
        return data_ ? std::string(data_, size_) : std::string();
    }

private:
    void close() {
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

} // namespace

TEST(SlowEvents, ADeliveryIsNamedByItsReceiverItsParentItsTypeAndItsDepth) {
    QWidget screen;
    auto* timer = new QTimer(&screen);
    timer->setObjectName(QStringLiteral("refresh"));
    Captured out;
    QEvent outer(QEvent::Timer);
    QEvent inner(QEvent::UpdateRequest);
    // An event sent from another's handler: both are told, the inner one a level deeper.
    const bool result = SlowEvents::deliver(timer, &outer, 0, out.file(), [&] {
        SlowEvents::deliver(&screen, &inner, 0, out.file(), [] { return false; });
        return true;
    });
    EXPECT_TRUE(result);
    const std::string text = out.text();
    const size_t innerAt = text.find("QWidget \"\" parent=- type=UpdateRequest depth=1 at=");
    const size_t outerAt = text.find("QTimer \"refresh\" parent=QWidget type=Timer depth=0 at=");
    ASSERT_NE(innerAt, std::string::npos) << text;
    ASSERT_NE(outerAt, std::string::npos) << text;
    EXPECT_LT(innerAt, outerAt) << "the inner one ends first";
    EXPECT_EQ(text.rfind("tivra-slow-event: ", 0), 0u) << text;
}

TEST(SlowEvents, AReceiverDeletedByItsHandlerIsStillNamedAndFastDeliveriesAreNotTold) {
    Captured out;
    auto* doomed = new QTimer;
    QEvent deferred(QEvent::DeferredDelete);
    SlowEvents::deliver(doomed, &deferred, 0, out.file(), [&] {
        delete doomed;
        return true;
    });
    QTimer kept;
    QEvent quick(QEvent::Timer);
    // Nothing is that slow: the line is written only at or over the threshold.
    SlowEvents::deliver(&kept, &quick, 60 * 60 * 1000, out.file(), [] { return true; });
    const std::string text = out.text();
    EXPECT_NE(text.find("QTimer \"\" parent=- type=DeferredDelete depth=0"), std::string::npos) << text;
    EXPECT_EQ(text.find("type=Timer"), std::string::npos) << text;
}
