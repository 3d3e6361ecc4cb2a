// The UVO-styled building blocks: the base screen whose option bits choose a patterned background, a
// green back button with its own or the previous screen's title, an image button at the right and
// portrait-only rotation; the styled picture buttons; and the "No contacts" screen. Main thread only.
#pragma once

#include "platform/ui/screen.h"

#include <QAbstractButton>
#include <QMargins>
#include <optional>

class QLabel;

namespace uikit {

// A button styled by its subclass in one step; the base alone is no button.
class UVOBaseButton : public QAbstractButton {
    Q_OBJECT
public:
    QSize sizeHint() const override;

protected:
    explicit UVOBaseButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}
    struct Look {
        QString normal, highlighted;
        QColor title = Qt::black, titleHighlighted = Qt::black, titleDisabled;
        QColor shadow;
        int pixelSize = 15;
        bool link = false;
        // Space kept free of the title on each side, and whether a title too long is cut at its tail.
        QMargins insets;
        bool elide = false;
        QPoint shadowOffset{0, 1};
    };
    virtual Look look() const = 0;
    void paintEvent(QPaintEvent* event) override;
};

class UVOModestButton : public UVOBaseButton {
public:
    explicit UVOModestButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};
class UVONotableButton : public UVOBaseButton {
public:
    explicit UVONotableButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};
class UVORiskyActionButton : public UVOBaseButton {
public:
    explicit UVORiskyActionButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};
class UVOSmallGreenButton : public UVOBaseButton {
public:
    explicit UVOSmallGreenButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};
class UVOSmallRedButton : public UVOBaseButton {
public:
    explicit UVOSmallRedButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};
class UVOSmallModestButton : public UVOBaseButton {
public:
    explicit UVOSmallModestButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};
class UVOLinkButton : public UVOBaseButton {
public:
    explicit UVOLinkButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};

// The UVO screens' back button: a green arrow face sized to its title.
class UVOGreenBackButton : public UVOBaseButton {
public:
    explicit UVOGreenBackButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}
    // The width of a title in the button's bold 13-point font, with the arrow and the right end (24 for
    // no title).
    static int calcButtonWidthForText(const QString& text);
    QSize sizeHint() const override { return {calcButtonWidthForText(text()), 30}; }

protected:
    Look look() const override;
};

// The UVO screens' plain green bar button (the image button on the right of their bar).
class UVOGreenPlainButton : public UVOBaseButton {
public:
    explicit UVOGreenPlainButton(QWidget* parent = nullptr) : UVOBaseButton(parent) {}

protected:
    Look look() const override;
};

class UVOViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    enum Option {
        Pattern = 0x01,
        RightButton = 0x02,
        OwnBackText = 0x04,
        PreviousTitleBack = 0x08,
        PortraitOnly = 0x10
    };
    static constexpr int kLongTitle = 110;

    explicit UVOViewController(QWidget* parent = nullptr);
    int options() const { return options_; }
    // The width of the green back button for these options and texts, or nothing for the standard one.
    static std::optional<int> backButtonWidth(int options, const QString& ownText,
                                              const QString& previousTitle,
                                              const std::function<int(const QString&)>& textWidth);
    bool shouldRotateTo(platform::ui::Orientation orientation) const override;

protected:
    virtual int getOptions() const { return Pattern; }
    virtual QString getBackButtonText() const { return {}; }
    virtual QString getRightButtonImage() const { return {}; }
    virtual void rightButtonClicked() {}
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int options_ = 0;
    bool backMade_ = false;
};

class NoBuddiesViewController : public UVOViewController {
    Q_OBJECT
public:
    explicit NoBuddiesViewController(QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

protected:
    int getOptions() const override { return Pattern | PortraitOnly; }
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label_ = nullptr;
};

} // namespace uikit
