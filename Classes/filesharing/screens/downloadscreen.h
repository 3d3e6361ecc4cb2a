// The screen that stands on a chat's navigation stack while the file of one received message downloads:
// the kind of file with its picture, a progress bar and the amount so far. A failed download shows the
// failure with Try Again; Cancel stops the download and closes the screen; a finished one closes the
// screen and asks the screen below it to open the file's viewer. No screen pushes it yet; it works when
// pushed by a screen that answers FileViewerPresenter. Main thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/foundation/notificationcenter.h"

#include <QString>
#include <functional>

class QLabel;

namespace uikit {
class MCAnimatedProgressBar;
class StyledButton;
} // namespace uikit

namespace filesharing {

// What a screen below the download screen answers: opens the viewer of its current file message.
class FileViewerPresenter {
public:
    virtual ~FileViewerPresenter() = default;
    virtual void presentFileViewer(std::int32_t messageType) = 0;
};

class FileDownloadPreviewViewController : public uikit::BaseViewController, public MPProgressDelegate {
    Q_OBJECT
public:
    // `progressText` gives the amount text of the message ("1,2 of 3,4 MB"), as the chat's rows show it.
    explicit FileDownloadPreviewViewController(const MCMsgPtr& message,
                                               std::function<QString(const MCMsg&)> progressText = {});
    ~FileDownloadPreviewViewController() override;

    // The localised word for the kind of file ("Photo", "Video", "File"), empty for other types, and
    // the name of its picture.
    static QString fileTypeText(std::int32_t messageType);
    static QString iconName(std::int32_t messageType);

    void tryAgainClicked();
    void cancelClicked();
    void popViewController();
    void messageProgress(MCMsg* message, std::uint32_t amount, std::uint32_t total) override;
    void onMsgStateChanged();
    void setViewForFailure(bool failure);

    bool isShowingFailure() const { return failure_; }
    double progressFraction() const { return fraction_; }
    QLabel* messageLabel() const { return msgLabel_; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString loadingText() const;
    void layoutViews();

    MCMsgPtr message_;
    std::function<QString(const MCMsg&)> progressText_;
    QString fileType_;
    QLabel* iconImageView_ = nullptr;
    QLabel* errorImageView_ = nullptr;
    QLabel* msgLabel_ = nullptr;
    uikit::MCAnimatedProgressBar* customProgressBar_ = nullptr;
    uikit::StyledButton* tryAgainButton_ = nullptr;
    uikit::StyledButton* cancelButton_ = nullptr;
    platform::Subscription stateChanged_;
    bool failure_ = false;
    double fraction_ = 0;
};

} // namespace filesharing
