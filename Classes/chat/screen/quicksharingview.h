// The quarter-circle menu of the collapsed bar's quick attach button: two panels and a close button in
// the bottom right corner, and the action buttons fanned out on an arc around it, popping in one after
// another. Its buttons take no click until the opening has finished; a second show while it opens or
// is open, and a hide while it closes or is closed, do nothing. Main thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace chatscreen {

class PictureButton;

class QuickSharingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 250;
    // At the start of the opening the panels are at 0.7 of their size, moved toward the corner by 0.7
    // of the menu's width, and the close button is turned back by 135 degrees; closing turns it on by
    // 134 degrees as everything fades.
    static constexpr qreal kPanelStartScale = 0.7;
    static constexpr qreal kCloseStartTurn = -135;
    static constexpr qreal kCloseEndTurn = 134;
    // Where button `index` stands in its pop at the opening's progress (0..1): its opacity and size.
    // Button i waits for the first 1, 2, 3 or 4 of the steps 0, 0.25, 0.375 ... 1 (a later one for none),
    // shows at 0.87 of its size, grows to 1.13 and settles at 1.
    struct Pop {
        qreal opacity = 1;
        qreal zoom = 1;
    };
    static Pop popAt(int index, qreal progress);
    // The opening's or closing's progress, 1 when at rest.
    qreal progress() const { return progress_; }

    explicit QuickSharingView(QWidget* parent = nullptr);

    // The buttons' pictures (normal state), in order; set before the first show.
    void setButtonPictures(const QStringList& pictures);
    int buttonCount() const { return int(pictures_.size()); }
    QList<PictureButton*> buttons() const { return buttons_; }
    PictureButton* closeButton() const { return close_; }

    void showAnimated();
    void hideAnimated();
    bool isAnimating() const { return animating_; }
    bool isMenuVisible() const { return visible_; }
    QPoint closeButtonCenter() const { return {width() - 23, height() - 22}; }

Q_SIGNALS:
    void buttonClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createButtons();
    void layoutButtons();
    void finished();
    void applyProgress(qreal progress, bool opening);

    QStringList pictures_;
    QList<PictureButton*> buttons_;
    PictureButton* close_;
    bool animating_ = false;
    bool opening_ = true;
    qreal progress_ = 1;
    bool visible_ = false;
    bool created_ = false;
};

} // namespace chatscreen
