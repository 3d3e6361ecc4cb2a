// The screen of a voice call, over the whole window: the peer's name, picture and blurred picture as
// the background, the call's state or running length, and the controls that fit the state: answer and
// decline while it rings, cancel while it connects, hang up and back to the app while it runs (with a
// video button beside them that stays unavailable: calls carry voice only), call again and chat when the
// connection is lost, chat, mute and loudspeaker toggles, unread counts of the
// peer's chat and of all chats, and the call's length at its end. It follows the call manager's state
// and acts on the call only through it (CallControl); 2 s after the call is over it closes itself
// unless a new call began. Keys: Return answers, Esc declines, cancels or hangs up (closes an ended
// call), M mutes, Alt+Left goes back to the app with the call going on; Tab walks the buttons. The peer's
// name is plain text. Main thread only.
#pragma once

#include "platform/foundation/clock.h"
#include "platform/ui/screen.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <memory>

class Buddy;
class QAbstractButton;
class QLabel;
class QVariantAnimation;

namespace platform {
class OperationQueue;
}

namespace uikit {
class GradLabel;
class StyledButton;
} // namespace uikit

namespace calls {

class CallControl;
class CallToggle;

class CallViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    static constexpr int kCloseDelayMs = 2000;
    static constexpr int kTimerMs = 1000;

    explicit CallViewController(CallControl& control);
    ~CallViewController() override;

    // Set by the presenter; not read.
    bool isIncomingCall = false;

    // The peer of the call, or null when the contact list does not hold it.
    std::shared_ptr<Buddy> buddy() const;

    // Actions of the buttons and keys.
    void onCall();   // ends the call and calls the peer again
    void onStop();   // hangs up
    void onAccept(); // answers
    void onCancel(); // declines or cancels, and closes the screen
    void onBack();   // back to the app; the call goes on
    void onClose();  // closes the screen of an ended call
    void onChat();   // ends the call and opens the peer's chat
    void onChatWithoutStop();
    void onMute();
    void onSpeak();

    // The state step, also run once with the manager's state when the view loads.
    void onSessionStateChange(int newState, int oldState);
    // The status text of a state.
    QString callStatusForState(int state) const;
    void updateUnreadCounters();
    // Takes the screen away (through the presenter), opening the peer's chat when asked.
    void hideCallController(bool toChat);
    // The name of the peer's platform picture (one of userAgentNames()) for what the peer said of its
    // client and engine; empty when the texts name no platform we know (no picture then: a guess would
    // show one person on a phone in one call and at a computer in the next).
    static QString userAgent(const QString& clientVersion);
    static const QStringList& userAgentNames();
    // The background: the peer's picture scaled so that its height is the larger side of the view,
    // blurred, drawn at its own size centred across the view from its top. Made off the main thread;
    // a side is at most kMaxBackgroundSide pixels (a very wide picture is scaled less).
    static constexpr int kMaxBackgroundSide = 4096;
    static QImage backgroundFor(const QImage& picture, QSize view);

    // For tests and checks.
    QAbstractButton* callButton() const;
    QAbstractButton* stopButton() const;
    QAbstractButton* acceptButton() const;
    QAbstractButton* chatButton() const;
    QAbstractButton* backButton() const;
    QAbstractButton* cancelButton() const;
    QAbstractButton* videoButton() const;
    QAbstractButton* closeButton() const;
    QAbstractButton* muteButton() const;
    QAbstractButton* speakerButton() const;
    QAbstractButton* chatToggle() const;
    QWidget* callControls() const { return controls_; }
    QWidget* endCallView() const { return endView_; }
    QWidget* errorImage() const;
    QWidget* avatarView() const { return avatar_; }
    QWidget* redLineImage() const { return redLine_; }
    QLabel* userAgentImage() const { return userAgentImage_; }
    QString userAgentName() const { return userAgentName_; }
    QImage backgroundImage() const { return background_; }
    QLabel* buddyChatBadge() const { return buddyBadge_; }
    QLabel* allChatBadge() const { return allBadge_; }
    QString nameText() const;
    QString durationText() const;
    QString endDurationText() const;
    QString errorImageName() const { return errorName_; }
    bool isMuteMarkShown() const;
    bool isSpeakerMarkShown() const;
    bool isTimerRunning() const { return timer_.isPending(); }
    bool isBlinking() const { return blinking_; }
    // The light's running animation: "blink.start" while it comes on, then "blink" (also while it fades
    // out); empty when none runs.
    QString blinkAnimationName() const;

    bool goBack() override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void observe();
    void relayout();
    void updateBackgroundLogo();
    void updateUserAgent();
    void handleOriginalAvatar(const QImage& image);
    void makeBackground();
    void onCallTimer();
    void scheduleTimer();
    void fillEndDurationLabel();
    // Shows `count` on an unread badge, and the badge when the count is above 0 and the state has it.
    static void configureUnreadView(QLabel* badge, int count, bool inThisState);
    void startBlinking(bool error);
    void stopBlinking();
    bool escape();
    void focusMainButton();
    QString peerName() const;

    CallControl& control_;
    int state_ = 0;
    bool observing_ = false;
    QImage original_;   // the peer's picture the background is made of
    QImage background_; // made of original_ for backgroundSide_
    int backgroundSide_ = 0;
    int backgroundAsked_ = 0; // the larger side of the view the latest background was asked for
    quint64 backgroundGeneration_ = 0;
    QWidget* redLine_ = nullptr;
    QLabel* userAgentImage_ = nullptr;
    QString userAgentName_;
    uikit::GradLabel* name_ = nullptr;
    uikit::GradLabel* duration_ = nullptr;
    QLabel* blink_ = nullptr;
    QWidget* avatar_ = nullptr;
    QLabel* avatarImage_ = nullptr;
    QLabel* errorImage_ = nullptr;
    QString errorName_;
    QWidget* controls_ = nullptr;
    CallToggle* chatToggle_ = nullptr;
    CallToggle* muteToggle_ = nullptr;
    CallToggle* speakerToggle_ = nullptr;
    QWidget* endView_ = nullptr;
    uikit::GradLabel* chatCaption_ = nullptr;
    uikit::GradLabel* muteCaption_ = nullptr;
    uikit::GradLabel* speakerCaption_ = nullptr;
    uikit::GradLabel* endTitle_ = nullptr;
    uikit::GradLabel* endDuration_ = nullptr;
    uikit::StyledButton* call_ = nullptr;
    uikit::StyledButton* stop_ = nullptr;
    uikit::StyledButton* accept_ = nullptr;
    uikit::StyledButton* chat_ = nullptr;
    uikit::StyledButton* back_ = nullptr;
    uikit::StyledButton* cancel_ = nullptr;
    uikit::StyledButton* video_ = nullptr;
    uikit::StyledButton* close_ = nullptr;
    QLabel* buddyBadge_ = nullptr;
    QLabel* allBadge_ = nullptr;
    QPointer<QVariantAnimation> blinkAnimation_;
    bool blinking_ = false;
    platform::ScopedDelayedCall timer_;
    platform::ScopedDelayedCall closeLater_;
    std::unique_ptr<platform::OperationQueue> backgroundQueue_;
};

} // namespace calls
