// The app's one window: phone idiom at 360x640 logical pixels to begin with, resizable, with the root
// screen filling it and layers above it for floating overlays, modal screens, panels, the bottom input
// slot and alerts. It owns the orientation service, the modal layer and the bottom slot, and runs the
// keyboard rules that hold everywhere: Esc closes the top alert or panel, else goes back; Alt+Left
// goes back; Return or Enter presses the focused button. Main thread only.
#pragma once

#include "platform/ui/orientation.h"
#include "platform/ui/screen.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace platform::ui {

class BottomSlot;
class ModalLayer;
class Screen;

enum class Idiom { Phone, Pad };

class Window : public QWidget {
    Q_OBJECT
public:
    // Stacking order of what lies over the root screen, lowest first.
    enum class Layer {
        Content = 0,
        Floating = 10, // badges and banners drawn outside their parent
        Modal = 20,    // presented screens
        Panel = 30,    // modal panels over the dimmed window
        Keyboard = 40, // the bottom input slot
        Alert = 50,    // alerts and action sheets
        Dark = 60,     // the dark window while something covers the proximity sensor
    };

    static constexpr QSize kInitialSize{360, 640};
    // Below this the screens cannot show their bars and rows whole.
    static constexpr QSize kMinimumSize{320, 400};
    // The screens keep to this width in the middle of a wider window, where lines and rows would
    // otherwise run too long to read.
    static constexpr int kMaxContentWidth = 800;

    explicit Window(Idiom idiom = Idiom::Phone, QWidget* parent = nullptr);
    ~Window() override;

    // The window in use: the last one made that still exists.
    static Window* instance();

    Idiom idiom() const { return idiom_; }
    bool isPad() const { return idiom_ == Idiom::Pad; }

    // The root screen fills the window; the window owns it.
    void setRootScreen(Screen* screen);
    Screen* rootScreen() const { return root_; }
    // The screen that takes Esc and Alt+Left: the top modal screen, else the root.
    Screen* frontScreen() const;

    OrientationService* orientation() const { return orientation_; }
    Orientation interfaceOrientation() const;
    ModalLayer* modalLayer() const { return modal_; }
    BottomSlot* bottomSlot() const { return bottom_; }

    // Puts `widget` on a layer of the window (the window becomes its parent). With `fill`, it covers
    // the window and follows its size: screens (the content and modal layers) cover its readable middle
    // (contentRect), the layers above them all of it.
    void addToLayer(QWidget* widget, Layer layer, bool fill = false);
    void removeFromLayer(QWidget* widget);
    static Layer layerOf(const QWidget* widget);
    // Where the screens lie: the whole window, or its middle kMaxContentWidth on a wider one.
    QRect contentRect() const;

    // Esc handlers, asked newest first until one returns true; each is dropped with its owner.
    void pushEscapeHandler(QObject* owner, std::function<bool()> handler);
    void removeEscapeHandler(QObject* owner);
    // What Esc does: the top handler, else one step back. True when something happened.
    bool handleEscape();
    // What Alt+Left does: one step back in the front screen; dismisses a modal screen at its root.
    // Nothing goes back under an open panel or alert.
    bool goBack();
    // A panel or an alert is open over the screens.
    bool isCovered() const;

    // The window's title: the app's name, after the unread count in brackets when there is one ("(3)
    // Тивра": the window system adds the app's display name to a title that does not end with it).
    void setBaseTitle(const QString& title);
    void setBadgeCount(int count);
    int badgeCount() const { return badge_; }

Q_SIGNALS:
    void resized(const QSize& size);
    // The window gained or lost the keyboard focus of the desktop.
    void activeChanged(bool active);
    // Minimised (true) or restored (false).
    void minimizedChanged(bool minimized);
    // The user closed the window; the app decides what follows. The window stays open.
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restack();
    QRect fillRect(const QWidget* widget) const;
    void rotateScreens(Orientation to, bool before);

    Idiom idiom_;
    QPointer<Screen> root_;
    OrientationService* orientation_;
    ModalLayer* modal_;
    BottomSlot* bottom_;
    QList<QPointer<QWidget>> fills_;
    struct EscapeHandler {
        QPointer<QObject> owner;
        std::function<bool()> handler;
    };
    QList<EscapeHandler> escape_;
    QString baseTitle_ = QStringLiteral("Тивра");
    int badge_ = 0;
    bool minimized_ = false;
};

} // namespace platform::ui
