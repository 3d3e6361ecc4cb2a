// The screen that asks once for a rating: a picture, why ratings matter, and three ways out (rate the
// app, send feedback, or "no, thanks", which stops the question). Presented modally over a tab by
// MCRateUVOService::openRateUVOViewController. Main thread only.
#pragma once

#include "Classes/uikit/screens/uvoscreens.h"

#include <functional>

class QLabel;

namespace uikit {
class UVOLabel;
class UVOLinkButton;
class UVOModestButton;
class UVONotableButton;
} // namespace uikit

namespace shell {

class MCPreferenceService;

class MCRateUVOViewController : public uikit::UVOViewController {
    Q_OBJECT
public:
    // What the two outward buttons open: by default the product's store page and the outside
    // feedback form.
    struct Actions {
        std::function<void()> openRatePage;
        std::function<void()> openFeedbackForm;
    };
    static constexpr int kPictureTop = 24;
    static constexpr int kMargin = 20;
    static constexpr int kButtonHeight = 44;

    explicit MCRateUVOViewController(MCPreferenceService& prefs, Actions actions = defaultActions());
    static Actions defaultActions();

    QLabel* imageView() const { return imageView_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* textLabel() const { return textLabel_; }
    uikit::UVOLabel* feedbackLabel() const { return feedbackLabel_; }
    uikit::UVONotableButton* rateusButton() const { return rateusButton_; }
    uikit::UVOModestButton* cancelButton() const { return cancelButton_; }
    uikit::UVOLinkButton* sendFeedbackButton() const { return sendFeedbackButton_; }

    void onRateUsButtonClicked();
    void onSendFeedbackButtonClicked();
    void onCancel();
    // Closes the screen: its presenter dismisses it.
    void dimiss();

protected:
    int getOptions() const override { return Pattern | PortraitOnly; }
    void loadView() override;
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layout();

    MCPreferenceService& prefs_;
    Actions actions_;
    QLabel* imageView_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    uikit::UVOLabel* feedbackLabel_ = nullptr;
    uikit::UVONotableButton* rateusButton_ = nullptr;
    uikit::UVOModestButton* cancelButton_ = nullptr;
    uikit::UVOLinkButton* sendFeedbackButton_ = nullptr;
};

} // namespace shell
