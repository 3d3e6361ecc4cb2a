// The thin banner across the top of a screen that says accounts are connecting, and the one observer
// that computes the app's connection state from the accounts and keeps every banner in step. A banner
// in search mode shows a search in progress instead and ignores the connection. Main thread.
#pragma once

#include "platform/foundation/notificationcenter.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QWidget>

namespace uikit {
class RotatingImageView;
}
class QAbstractButton;
class KVConnectionStatusView;

class KVConnectionStatusObserver : public QObject {
    Q_OBJECT
public:
    enum State : int {
        Connected = 0,
        Connecting = 1,
        ConnectedFew = 2,
        FailedAll = 3,
        RetryConnect = 4,
        Searching = 5
    };
    // Items of a banner.
    enum Item : int {
        Label = 1,
        Buttons = 2,
        Spinner = 4,
        TopBlurred = 8,
        Background = 16,
        Blink = 32,
        AllItems = 63
    };

    static KVConnectionStatusObserver* defaultObserver();

    void startListening();
    void stopListening();
    bool isListening() const { return subscription_.isActive(); }
    void registerView(KVConnectionStatusView* view);
    void unregisterView(KVConnectionStatusView* view);

    // 1 while any listed account is connecting, else 0.
    static int calculateCurrentConnectionStatus();
    int currentConnectionStatus() const { return status_; }
    bool isShortMode() const { return shortMode_; }
    void setIsShortMode(bool shortMode);
    void updateGlobalStatus();
    void updateView(KVConnectionStatusView* view, bool animated);
    QString getTextForCurrentStatus() const;

    static bool isOnlineStatus(int state);
    static QString statusDescription(int state);
    // Which items a state shows; in short mode states 1 to 4 show only the blink strip.
    static int visibilityMaskForStatus(int state, bool shortMode);
    // The localisation key of a state's text; empty for none.
    static QString textKeyForStatus(int state);

    void makeReconnect();
    void notMakeReconnect() {}
    QString currentStatusDescription() const { return statusDescription(status_); }

    // The pictures of a state: blue while it counts as online, red otherwise.
    static QString backgroundImageForStatus(int state);
    static QString blinkImageForStatus(int state);
    static QString topBluredImageForStatus(int state);
    // The background's opacity and height scale: faint and low in short mode, low when all failed.
    struct BackgroundMode {
        double opacity;
        double heightScale;
    };
    static BackgroundMode backgroundImageModeForStatus(int state, bool shortMode);

protected:
    // A press anywhere in the app that is not on a banner's button folds every banner to its strip.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KVConnectionStatusObserver() = default;
    void processStatusNotification();

    QSet<KVConnectionStatusView*> views_;
    int status_ = Connected;
    bool shortMode_ = false;
    platform::Subscription subscription_;
};

class KVConnectionStatusView : public QWidget {
    Q_OBJECT
public:
    explicit KVConnectionStatusView(QWidget* parent = nullptr, bool searchMode = false);
    ~KVConnectionStatusView() override;

    // Queued to the main queue, as the observer's changes are.
    void setStatusDisplayMode(int state, bool animated);
    void setStatusText(const QString& text);
    void synchronizeWithObserver(bool animated);
    void updateShortModeAnimated(bool animated) { setStatusDisplayMode(displayMode_, animated); }
    void registerForObserving();
    void unregisterFromObserving();

    bool searchMode() const { return searchMode_; }
    bool searchInProgress() const { return searchInProgress_; }
    void setSearchInProgress(bool inProgress);
    bool isShortMode() const;

    int displayMode() const { return displayMode_; }
    int currentMask() const { return currentMask_; }
    int previousMask() const { return previousMask_; }
    // The whole text (the label shows it cut at the tail when the banner is narrower).
    QString statusText() const { return label_->property("wholeText").toString(); }
    // The banner's own height, from the images that stayed visible through the last change: the blink
    // strip's, or the background's at its scale when that stays; 0 when neither stayed. The images that
    // appeared are drawn below it all the same.
    int bannerHeight() const { return frameHeight_; }
    // How opaque an item is drawn now (0 to 1), and whether the blink strip is blinking.
    qreal itemOpacity(int item) const;
    bool isBlinking() const { return blinking_; }
    bool isInChangingModeAnimation() const { return inChangingModeAnimation_; }
    QAbstractButton* reconnectButton() const;

    static constexpr int kBlinkHeight = 3;
    static constexpr int kBackgroundHeight = 44;
    static constexpr int kButtonTop = 50;
    static constexpr int kButtonWidth = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void changeDisplayModeTo(int state, bool animated);
    void createButtons();
    void adjustSpinerWithStatusLabelForMask(int mask);
    void layoutItems();
    void fixOpacityForCurrentMask();
    void setItemOpacity(int item, qreal opacity);
    void startBlinkImageAnimation();
    void stopBlinkImageAnimation();
    int extentOfVisibleItems() const;
    // The blink strip is drawn at its picture's own height.
    int blinkHeight() const;

    int displayMode_ = 0;
    int currentMask_ = 0;
    int previousMask_ = 0;
    int frameHeight_ = 0;
    bool searchMode_ = false;
    bool searchInProgress_ = false;
    bool inChangingModeAnimation_ = false;
    bool blinking_ = false;
    // Opacity of the painted items: background, blink strip and the shade under the text.
    qreal backgroundOpacity_ = 0;
    qreal blinkOpacity_ = 0;
    qreal topBlurredOpacity_ = 0;
    double backgroundScale_ = 1.0;
    QLabel* label_ = nullptr;
    uikit::RotatingImageView* spinner_ = nullptr;
    QPointer<QAbstractButton> reconnect_;
};
