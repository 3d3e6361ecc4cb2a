/*
 * Checks how a limited queue of file-transfer operations picks, admits, drops and cancels its
 * work, without transferring anything. The first tests go through the queue kinds and the choice
 * of an operation from a message's state, direction and type. The fixture tests then run an upload
 * queue with room for two, whose factory hands out steps that stay running after their start. The
 * queue reports refusals and the steps report their results to one shared recorder, so a test acts
 * on the queue and then reads the recorder and the counters in the steps. The last test uses an
 * operation without any queue.
 */
#include "Classes/filesharing/limitedqueue.h"
#include "tests/Classes/filesharing/support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using FS = MCFileMessageState;
using Kind = MCLimitedOperationQueue::OperationClass;
using sharingtest::fileMessage;

namespace {

// A step that runs until the test ends it; it records what reached it.
class HeldStep final : public MCFileSharingBaseOperation {
public:
    using MCFileSharingBaseOperation::MCFileSharingBaseOperation;
    int run() override {
        // The start is reported before the result is known to the queue, so a step that returns 0
        // has reported a start as well. The queue takes 0 as "did not start" and does not keep the
        // step.
        reportStart();
        return startable ? 1 : 0;
    }
    int cancel() override {
        // Counted before the base class runs, because the base's cancel is what reports the
        // Cancelled status. The counter therefore shows that the step was stopped even where no
        // report arrives.
        ++cancels;
        return MCFileSharingBaseOperation::cancel();
    }
    // Counts without passing the call on, so a test can tell that a suspend reached the step at
    // all.
    int suspend() override {
        ++suspends;
        return 0;
    }
    int resume() override {
        ++resumes;
        return 0;
    }
    // Set by the fixture's factory before the queue runs the step.
    bool startable = true;
    int cancels = 0;
    int suspends = 0;
    int resumes = 0;
};

// What the queue tells its delegates.
class Recorder final : public MIFileOperationQueueDelegate, public MISharingManagerOperationDelegate {
public:
    void queueCannotProcessMessage(MCLimitedOperationQueue*, const MCMsgPtr& message) override {
        refused.append(message->localId());
    }
    void queueMaxRetryCountReachedForMessage(MCLimitedOperationQueue*, const MCMsgPtr& message) override {
        retryLimit.append(message->localId());
    }
    void operationDidStart(MISharingManagerOperation*) override { ++starts; }
    void operationDidCompleted(MISharingManagerOperation* operation) override {
        codes.append(operation->statusCode());
    }
    // Local ids are kept rather than message pointers, since the tests build a new object for the
    // same message again and again.
    QList<std::uint64_t> refused;
    QList<std::uint64_t> retryLimit;
    QList<std::int32_t> codes;
    int starts = 0;
};

// Holds an upload queue for two operations and everything it points to. Members are destroyed in
// reverse order, so the queue goes before the recorder that it has as its delegate.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = MCLimitedOperationQueue::createForFileMessageState(FS::Upload, 2);
        queue->setDelegate(&recorder);
        queue->setOperationDelegate(&recorder);
        // The lambda replaces the real upload with a held step. It keeps a shared pointer of its
        // own in the list, also for a step that the queue then turns down, so an index in the list
        // counts factory calls and not running operations.
        queue->setOperationFactory([this](const MCMsgPtr& message,
                                          MISharingManagerOperationDelegate* delegate,
                                          MCLimitedOperationQueue* owner) {
            auto step = std::make_shared<HeldStep>(message, delegate, owner);
            step->startable = startable;
            steps.append(step);
            return std::static_pointer_cast<MISharingManagerOperation>(step);
        });
    }
    // Returns a new object on every call; two calls with one id stand for the same message.
    MCMsgPtr uploading(std::uint64_t id) { return fileMessage(id, MCMsgType::Photo, true, FS::Upload); }

    sharingtest::AppFolder folder;
    Recorder recorder;
    std::unique_ptr<MCLimitedOperationQueue> queue;
    // Shared ownership keeps a step readable after the queue has let go of it, which the checks on
    // its counters need.
    QList<std::shared_ptr<HeldStep>> steps;
    // Read at each factory call, so a change affects the steps made later and not those already
    // running.
    bool startable = true;
};

} // namespace

TEST(QueueKinds, EachFileStepHasItsKindWhichSetsItsTypeBeforeItsTest) {
    struct Case {
        FS state;
        const char* name;
        // The type the message must have after the queue's test of it.
        MCMsgType setType;
    } const cases[] = {
        {FS::HostInfo, "MCFileInfoOperationQueue", MCMsgType::File},
        {FS::Thumbnail, "MCFileThumbnailOperationQueue", MCMsgType::Photo},
        {FS::Download, "MCFileDownloadOperationQueue", MCMsgType::Photo},
        {FS::PrepareUpload, "MCFilePrepareFileForUploadOperationQueue", MCMsgType::Photo},
        {FS::Upload, "MCFileUploadOperationQueue", MCMsgType::Photo},
        {FS::CheckAvailability, "MCFileCheckAvailabilityOperationQueue", MCMsgType::Photo},
        {FS::SendFileUrl, "MCFileSendFileUrlOperationQueue", MCMsgType::Photo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto queue = MCLimitedOperationQueue::createForFileMessageState(c.state, 3);
        ASSERT_TRUE(queue);
        EXPECT_EQ(queue->className(), QLatin1String(c.name));
        EXPECT_EQ(queue->supportedFileMessageState(), c.state);
        EXPECT_EQ(queue->maxOperationsCount(), 3);
        // The name is built from the class name, for example
        // MCFileUploadOperationQueue_new_msg_notification, so each kind of queue has a
        // notification of its own.
        EXPECT_EQ(queue->newMessageNotificationName(),
                  QLatin1String(c.name) + QStringLiteral("_new_msg_notification"));
        // Starts as Video, a type that no row expects, so the check below can only pass if
        // canProcessMessage has rewritten it. The call has this side effect on the message it is
        // given, hence the order of the two checks.
        const MCMsgPtr mine = fileMessage(1, MCMsgType::Video, true, c.state);
        EXPECT_TRUE(queue->canProcessMessage(*mine));
        EXPECT_EQ(mine->type(), std::int32_t(c.setType));
        const MCMsgPtr other = fileMessage(2, MCMsgType::Video, true, FS::Done);
        EXPECT_FALSE(queue->canProcessMessage(*other));
    }
    // An incoming message never sends a link, and its type is left alone.
    const auto links = MCLimitedOperationQueue::createForFileMessageState(FS::SendFileUrl, 1);
    const MCMsgPtr incoming = fileMessage(3, MCMsgType::Video, false, FS::SendFileUrl);
    EXPECT_FALSE(links->canProcessMessage(*incoming));
    EXPECT_EQ(incoming->type(), std::int32_t(MCMsgType::Video));
    // These states have no queue, and the factory function returns null for them.
    for (FS none : {FS::None, FS::Done, FS::WaitForAccept}) {
        EXPECT_FALSE(MCLimitedOperationQueue::createForFileMessageState(none, 1));
    }
}

TEST(QueueKinds, TheOperationOfAStepFollowsItsStateDirectionAndType) {
    struct Case {
        FS state;
        bool outgoing;
        MCMsgType type;
        // Empty where the combination leads to no operation.
        std::optional<Kind> kind;
    } const cases[] = {
        {FS::HostInfo, false, MCMsgType::File, Kind::HostInfo},
        {FS::HostInfo, true, MCMsgType::Video, Kind::HostInfo},
        {FS::Thumbnail, false, MCMsgType::File, Kind::DownloadThumbnail},
        {FS::Download, false, MCMsgType::Photo, Kind::Download},
        {FS::Download, false, MCMsgType::File, std::nullopt},
        {FS::Download, true, MCMsgType::Photo, std::nullopt},
        {FS::PrepareUpload, true, MCMsgType::Video, Kind::PrepareForUpload},
        {FS::PrepareUpload, false, MCMsgType::Video, std::nullopt},
        {FS::Upload, true, MCMsgType::Photo, Kind::Upload},
        {FS::Upload, true, MCMsgType::File, std::nullopt},
        {FS::CheckAvailability, true, MCMsgType::Photo, Kind::CheckAvailability},
        {FS::SendFileUrl, true, MCMsgType::Video, Kind::SendFileUrl},
        {FS::SendFileUrl, false, MCMsgType::Video, std::nullopt},
        {FS::None, true, MCMsgType::Photo, std::nullopt},
        {FS::Done, false, MCMsgType::Photo, std::nullopt},
        {FS::WaitForAccept, false, MCMsgType::Photo, std::nullopt},
    };
    for (const Case& c : cases) {
        // Tells the rows apart by state and direction: an outgoing upload, state 7, gives 71. Rows
        // that differ just in type share a number.
        SCOPED_TRACE(int(c.state) * 10 + int(c.outgoing));
        EXPECT_EQ(MCLimitedOperationQueue::getOperationClassForMessage(
                      *fileMessage(1, c.type, c.outgoing, c.state)),
                  c.kind);
    }
}

TEST_F(QueueTest, AFullQueueRefusesAndTheSameMessageRunsOnce) {
    EXPECT_TRUE(queue->processMessage(uploading(1)));
    // Another object of the same message: it runs already.
    EXPECT_TRUE(queue->processMessage(uploading(1)));
    // The second call returned true without asking the factory for a step, so true means "being
    // handled" and not "newly started".
    EXPECT_EQ(steps.size(), 1);
    EXPECT_TRUE(queue->processMessage(uploading(2)));
    EXPECT_TRUE(queue->isFull());
    EXPECT_EQ(queue->availableCapacity(), 0);
    EXPECT_FALSE(queue->processMessage(uploading(3)));
    EXPECT_EQ(recorder.refused, QList<std::uint64_t>{3});
    // The lookup gets yet another object for message 2 and still finds its step, so it goes by the
    // message's identity and not by its address.
    EXPECT_EQ(queue->getOperationByMessage(*uploading(2)), steps[1]);

    // One of two places is freed, which leaves a capacity of 1. The refusal below is thus due to
    // the failed start and not to a full queue.
    queue->removeOperation(steps[0].get());
    EXPECT_EQ(queue->availableCapacity(), 1);
    // An operation that cannot start leaves the queue as it was; its message is refused.
    startable = false;
    EXPECT_FALSE(queue->processMessage(uploading(4)));
    EXPECT_EQ(queue->operationCount(), 1);
    EXPECT_EQ(recorder.refused, (QList<std::uint64_t>{3, 4}));
    // Message 2 is the one left: 1 was removed, 3 found no room and 4 did not start.
    EXPECT_TRUE(queue->description().startsWith(
        QStringLiteral("MCFileUploadOperationQueue, operations:(MCFileSharingBaseOperation, msg: message 2")))
        << queue->description().toStdString();
}

// The control notifications leave running operations alone (the file agent suspends the transfers); a
// removal drops and stops the message's operation, whose report then goes nowhere; a cancel reports.
TEST_F(QueueTest, NotificationsReachTheQueueAndARemovedOperationIsStopped) {
    ASSERT_TRUE(queue->processMessage(uploading(1)));
    ASSERT_TRUE(queue->processMessage(uploading(2)));
    auto& center = platform::NotificationCenter::instance();
    for (const QString& name :
         {kStartFileOperationQueueNotification, kStopFileOperationQueueNotification,
          kSuspendFileOperationQueueNotification, kResumeFileOperationQueueNotification,
          queue->newMessageNotificationName(), kFileQueueProcessNextMessageNotification}) {
        center.post(name);
    }
    // A removal that names no message, or one without an operation here, changes nothing either.
    center.post(kFileQueueRemoveMessageNotification);
    center.post(kFileQueueRemoveMessageNotification, nullptr,
                {{kFileQueueMessageKey, QVariant::fromValue(uploading(9))}});
    EXPECT_EQ(queue->operationCount(), 2);
    EXPECT_EQ(steps[0]->suspends + steps[0]->resumes + steps[0]->cancels, 0);

    // Kept in a variable because the post uses it twice, as the sender's raw pointer and as the
    // value under the message key. It is a new object, so the running step is again found by
    // identity.
    const MCMsgPtr removed = uploading(1);
    center.post(kFileQueueRemoveMessageNotification, removed.get(),
                {{kFileQueueMessageKey, QVariant::fromValue(removed)}});
    EXPECT_EQ(queue->operationCount(), 1);
    EXPECT_EQ(steps[0]->cancels, 1);
    // The step's cancel ran, as its counter shows, yet no status reached the recorder.
    EXPECT_TRUE(recorder.codes.isEmpty());

    // Unlike the removal above, the step is still tied to its delegate here, so exactly one
    // Cancelled code arrives and the queue ends up empty.
    queue->cancelProcessMessage(*uploading(2));
    EXPECT_EQ(queue->operationCount(), 0);
    EXPECT_EQ(steps[1]->cancels, 1);
    EXPECT_EQ(recorder.codes, QList<std::int32_t>{filestatus::Cancelled});

    // Message 5 has no operation in this queue; the notice is passed to the delegate all the same.
    queue->maxRetryCountReachedForMessage(uploading(5));
    EXPECT_EQ(recorder.retryLimit, QList<std::uint64_t>{5});
}

TEST(FileOperation, AResultInfoUnderAnEmptyKeyIsRefusedAndTheOperationDescribesItself) {
    // Neither a delegate nor a queue is needed for an operation that is not run.
    MCFileSharingBaseOperation operation(fileMessage(7, MCMsgType::Photo, true, FS::Upload), nullptr,
                                         nullptr);
    operation.setResultInfoObject(QStringLiteral("a"), QStringLiteral("link"));
    EXPECT_EQ(operation.resultInfo().value(QStringLiteral("link")), QStringLiteral("a"));
    // An empty value erases the entry instead of storing an empty one.
    operation.setResultInfoObject({}, QStringLiteral("link"));
    EXPECT_FALSE(operation.resultInfo().contains(QStringLiteral("link")));
    // Caught by hand so that the message text can be compared too; reaching the line after the
    // call means nothing was thrown.
    try {
        operation.setResultInfoObject(1, QString());
        ADD_FAILURE() << "an empty key was taken";
    } catch (const ArgumentException& e) {
        EXPECT_STREQ(e.what(), "fail to set a result info object for empty or nil key");
    }
    // The refused value left nothing behind, and the link was erased before it.
    EXPECT_TRUE(operation.resultInfo().isEmpty());
    // The two sevens are unrelated: the first is the id given above, the second the number of the
    // Upload state. Type 500 is Photo.
    EXPECT_EQ(operation.description(),
              QStringLiteral("MCFileSharingBaseOperation, msg: message 7 (type 500, file state 7, state 1)"));
}
