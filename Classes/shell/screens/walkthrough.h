// The first-run tour: seven pages of picture, title and two-line text over the denim background, moved
// through by swipes, clicks or the arrow keys, with a row of page dots and a start button on the last
// page. Shown once, as a full-window modal: the key is stored as soon as the tour is built, so an
// interrupted tour does not come back. Main thread only.
#pragma once

#include "Classes/uikit/artwork/artwork.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/gestures.h"
#include "platform/ui/screen.h"

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QList>
#include <functional>

class QLabel;

namespace uikit {
class StyledButton;
}

namespace shell {

// User default (bool): the tour has been shown.
inline const QString kWalkShowedKey = QStringLiteral("kWalkShowedKey");
// Posted (no sender) by the start button of the last page.
inline const QString kWalkStartButtonClicked = QStringLiteral("KVWalkStartButtonClicked");

struct WalkSlide {
    QString image;
    QString title; // already localised; "\n" breaks the line
    QString text;
};

// A button drawn with two pictures, one for the normal and one for the pressed state, sized to them.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QString& normal, const QString& pressed, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString normal_;
    QString pressed_;
};

// The page dots: one per page, 13 points apart, the current one lit.
class WalkProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 13;
    WalkProgressIndicator(QPoint origin, int pagesCount, QWidget* parent = nullptr);
    int page() const { return page_; }
    void setPage(int page);
    int pagesCount() const { return count_; }
    // Where dot `index` sits, in the indicator's coordinates.
    QPointF dotCentre(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize dot_;
    int count_;
    qint32 page_ = 0;
};

// One page: picture, title and text centred around the picture's top, and the start button.
class WalkPageView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kStartButtonSize{235, 52};
    explicit WalkPageView(QWidget* parent = nullptr);
    // An empty image shows no picture.
    void setSlide(const QString& image, const QString& title, const QString& text);
    void showStartButton();
    void hideStartButton();
    uikit::StyledButton* startButton() const { return startButton_; }
    QString title() const;
    QString text() const;
    QString imageName() const { return imageName_; }
    QRect imageRect() const;
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* textLabel() const { return textLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The text, width and font that a label's font was last fitted to.
    struct Fit {
        QString text;
        int width = -1;
        QFont font;
    };
    void layout();
    void fit(QLabel* label, Fit& last, int width, int from, int least);

    QLabel* titleLabel_;
    QLabel* textLabel_;
    Fit titleFit_;
    Fit textFit_;
    QString imageName_;
    uikit::Artwork::Painted image_; // what the picture paints, once it is first painted
    bool imageRendered_ = false;
    uikit::StyledButton* startButton_ = nullptr;
};

class WalkViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    WalkViewController();
    ~WalkViewController() override;

    // True while the tour has not been shown.
    static bool shouldPresent();
    // The seven pages, texts localised.
    static QList<WalkSlide> defaultSlides();

    int page() const;
    int pagesCount() const { return int(slides_.size()); }
    const QList<WalkSlide>& slides() const { return slides_; }
    void setPage(int page);
    // One page on (true) or back; ignored while a change is under way, so a quick second click cannot
    // pass the last page.
    void goNext(bool forward);
    bool isChangingPage() const { return changing_; }
    void doSwipe(platform::ui::SwipeGesture::Direction direction);
    void doTap(QPoint pos);
    void doClose();
    void onStartButtonClicked();

    WalkPageView* previousView() const { return prevView_; }
    WalkPageView* currentView() const { return curView_; }
    WalkPageView* nextView() const { return nextView_; }
    PictureButton* closeButton() const { return closeButton_; }
    WalkProgressIndicator* progressView() const { return progressView_; }

    bool shouldRotateTo(platform::ui::Orientation orientation) const override;
    bool goBack() override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showSlide(WalkPageView* view, int index, QPoint centre, bool lastShowsButton);
    void log(const QString& subType);

    QList<WalkSlide> slides_;
    WalkPageView* prevView_ = nullptr;
    WalkPageView* curView_ = nullptr;
    WalkPageView* nextView_ = nullptr;
    PictureButton* closeButton_ = nullptr;
    WalkProgressIndicator* progressView_ = nullptr;
    bool changing_ = false;
    bool closing_ = false;
    platform::Subscription startSubscription_;
};

} // namespace shell
