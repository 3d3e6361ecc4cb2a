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

    QStringList pictures_;
    QList<PictureButton*> buttons_;
    PictureButton* close_;
    bool animating_ = false;
    bool visible_ = false;
    bool created_ = false;
};

} // namespace chatscreen
