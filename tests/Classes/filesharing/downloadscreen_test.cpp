#include "Classes/filesharing/screens/downloadscreen.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/Classes/filesharing/support.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

using filesharing::FileDownloadPreviewViewController;
using FS = MCFileMessageState;

namespace {

// The chat below the download screen: counts the viewers it was asked to open.
class ChatBelow : public platform::ui::Screen, public filesharing::FileViewerPresenter {
public:
    void presentFileViewer(std::int32_t type) override { opened.append(type); }
    QList<std::int32_t> opened;
};

// Builds the stack chat, then screen, around one incoming photo in the Download state. Members are
// initialised in the order they are declared, so chat has to stand before stack, and message
// before screen.
struct Fixture {
    sharingtest::AppFolder folder;
    platform::ui::InstantAnimations instant;
    platform::ui::Window window;
    ChatBelow* chat = new ChatBelow;
    platform::ui::NavigationStack* stack = new platform::ui::NavigationStack(chat);
    MCMsgPtr message = sharingtest::fileMessage(5, MCMsgType::Photo, false, FS::Download);
    // The given function makes the progress text from the message's amount and total.
    FileDownloadPreviewViewController* screen = new FileDownloadPreviewViewController(
        message, [](const MCMsg& m) { return QStringLiteral("%1 из %2").arg(m.amount()).arg(m.total()); });

    Fixture() {
        window.resize(360, 640);
        window.setRootScreen(stack);
        window.show();
        stack->push(screen, false);
        // Lets the events queued by showing and pushing run, so tests start from a laid-out
        // screen.
        QCoreApplication::processEvents();
    }
    // Both states are set before the one notification, so observers never see half of the change;
    // then queued events run before the caller checks anything.
    void changeState(const MCMsgPtr& m, MCMsgState state, FS fileState) {
        m->setState(state);
        m->setFileMessageState(fileState);
        m->notifyState();
        QCoreApplication::processEvents();
    }
    // With TIVRA_SHOT_DIR set, the window is saved as a picture to look at.
    void shot(const QString& name) {
        if (const QString dir = qEnvironmentVariable("TIVRA_SHOT_DIR"); !dir.isEmpty()) {
            window.grab().save(dir + QStringLiteral("/download-%1.png").arg(name));
        }
    }
    // Finds a button by its object name; the result is null when the screen has none of that name.
    QAbstractButton* button(const char* name) const {
        return screen->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
};

} // namespace

// Goes through loading, failure and retry twice on one screen, so a label shift that added up from
// round to round would show.
TEST(FileDownloadScreen, ShowsTheKindAndProgressAndFailsWithTryAgainInTheSamePlaceEachTime) {
    Fixture f;
    // The screen has made itself the message's progress delegate by the time it is shown.
    EXPECT_EQ(f.message->progressDelegate(), f.screen);
    EXPECT_EQ(f.screen->messageLabel()->text(), QStringLiteral("Загрузка: Фото"));
    f.message->setProgressDelegate(f.screen);
    f.screen->messageProgress(f.message.get(), 0, 0); // no total: nothing to divide by
    EXPECT_EQ(f.screen->progressFraction(), 0);
    // 250 of 1000 gives the fraction 0.25, and the label gains a progress text after the title.
    f.message->onProgress(250, 1000);
    EXPECT_DOUBLE_EQ(f.screen->progressFraction(), 0.25);
    EXPECT_TRUE(f.screen->messageLabel()->text().startsWith(QStringLiteral("Загрузка: Фото ")));
    EXPECT_TRUE(f.button("downloadCancel")->isVisible());
    EXPECT_FALSE(f.button("downloadTryAgain")->isVisible());
    // The label's place while loading, against which both rounds are measured.
    const int loadingTop = f.screen->messageLabel()->y();
    f.shot(QStringLiteral("loading"));

    // Another message's change leaves the screen as it is.
    const MCMsgPtr other = sharingtest::fileMessage(6, MCMsgType::Photo, false, FS::Download);
    f.changeState(other, MCMsgState::Failed, FS::Download);
    EXPECT_FALSE(f.screen->isShowingFailure());

    int failedTop = -1;
    for (int round = 0; round < 2; ++round) {
        f.changeState(f.message, MCMsgState::Failed, FS::Download);
        ASSERT_TRUE(f.screen->isShowingFailure()) << round;
        EXPECT_EQ(f.screen->messageLabel()->text(), QStringLiteral("Не удалось загрузить: Фото"));
        EXPECT_TRUE(f.button("downloadTryAgain")->isVisible());
        EXPECT_FALSE(f.button("downloadCancel")->isVisible());
        // Failure lifts the label by 30 from its loading place, in the second round by the same 30
        // and not by 60.
        EXPECT_EQ(f.screen->messageLabel()->y(), loadingTop - 30) << round;
        f.shot(QStringLiteral("failed"));
        // The first round stores its position in place of -1; the second is compared with that
        // stored value.
        failedTop = failedTop < 0 ? f.screen->messageLabel()->y() : failedTop;
        EXPECT_EQ(f.screen->messageLabel()->y(), failedTop) << round;
        f.button("downloadTryAgain")->click();
        // The click alone does not bring the message back to loading here; the new state is set by
        // hand, and the screen answers that change.
        f.changeState(f.message, MCMsgState::Received, FS::Download); // downloading again
        EXPECT_FALSE(f.screen->isShowingFailure()) << round;
        EXPECT_EQ(f.screen->messageLabel()->y(), loadingTop) << round;
    }
    // Neither failing nor trying again closed the screen.
    EXPECT_EQ(f.stack->top(), f.screen);
}

// The two ways off the screen are told apart by what the chat below recorded: one viewer of the
// photo type, or none.
TEST(FileDownloadScreen, AFinishedDownloadClosesTheScreenAndOpensTheViewerBelowCancelOnlyCloses) {
    {
        Fixture f;
        f.changeState(f.message, MCMsgState::Received, FS::Done);
        ASSERT_TRUE(tivra::test::waitUntil([&] { return f.stack->top() == f.chat; }));
        EXPECT_EQ(f.chat->opened, QList<std::int32_t>{std::int32_t(MCMsgType::Photo)});
        // The closed screen no longer stands as the message's delegate, so later progress cannot
        // reach it.
        EXPECT_EQ(f.message->progressDelegate(), nullptr);
    }
    Fixture f;
    f.button("downloadCancel")->click();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return f.stack->top() == f.chat; }));
    EXPECT_TRUE(f.chat->opened.isEmpty());
}

// A failed download says why under its title: a file the host does not have, one whose digest differs,
// a disk that took nothing more, a file too large or cut short, a host that cannot be reached.
TEST(FileDownloadScreen, AFailureSaysWhatHappened) {
    const struct {
        std::int32_t code;
        const char* reason;
    } cases[] = {
        {404, "Файловый сервер ответил ошибкой (404)"},
        {3006, "Файл пришёл повреждённым: контрольная сумма не совпала"},
        {3002, "Не удалось сохранить файл: нет места на диске или нет доступа"},
        {3000, "Неверный размер файла: он пришёл не целиком или слишком велик"},
        {12, "Неверный размер файла: он пришёл не целиком или слишком велик"},
        {3007, "Это не фото и не видео, или файл повреждён"},
        {1, "Нет соединения"},
        {2, "Время ожидания истекло"},
    };
    // A new fixture for each code, so no text or position is left over from the case before.
    for (const auto& c : cases) {
        Fixture f;
        // The code is set before the change is announced, so it is there when the screen hears of
        // the failure.
        f.message->setResult(c.code);
        f.changeState(f.message, MCMsgState::Failed, FS::Download);
        ASSERT_TRUE(f.screen->isShowingFailure());
        EXPECT_EQ(f.screen->messageLabel()->text(),
                  QStringLiteral("Не удалось загрузить: Фото\n") + QString::fromUtf8(c.reason));
        // Both lines are seen whole, above the Try Again button.
        EXPECT_GE(f.screen->messageLabel()->height(),
                  f.screen->messageLabel()->heightForWidth(f.screen->messageLabel()->width()));
        // The label must end above the button even when the reason wraps over more lines.
        EXPECT_LE(f.screen->messageLabel()->geometry().bottom(), f.button("downloadTryAgain")->y());
        f.shot(QStringLiteral("reason%1").arg(c.code));
    }
    // A failure that tells nothing more keeps the plain text.
    Fixture f;
    f.message->setResult(2000);
    f.changeState(f.message, MCMsgState::Failed, FS::Download);
    EXPECT_EQ(f.screen->messageLabel()->text(), QStringLiteral("Не удалось загрузить: Фото"));
}
