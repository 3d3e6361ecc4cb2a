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
class QPushButton;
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

    bool searchMode() const { return searchMode_; }
    bool searchInProgress() const { return searchInProgress_; }
    void setSearchInProgress(bool inProgress);
    bool isShortMode() const;

    int displayMode() const { return displayMode_; }
    int currentMask() const { return currentMask_; }
    QString statusText() const { return label_->text(); }
    // The height the visible items take: the blink strip, or the background when it shows.
    int bannerHeight() const;

    static constexpr int kBlinkHeight = 3;
    static constexpr int kBackgroundHeight = 44;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void changeDisplayModeTo(int state, bool animated);
    void layoutItems();
    void fixOpacityForCurrentMask();
    double backgroundScale() const;

    int displayMode_ = 0;
    int currentMask_ = 0;
    bool searchMode_ = false;
    bool searchInProgress_ = false;
    double blinkPhase_ = 1.0;
    QLabel* label_ = nullptr;
    uikit::RotatingImageView* spinner_ = nullptr;
    QPointer<QPushButton> reconnect_;
};
