// The bottom of a conversation: a collapsed bar (the unsent text, the smile button, quick attach and
// quick call) or the open panel of a growing text row, a controls row in portrait and, below them, the
// keyboard's place or one of the smiles, share and add panels. It lays out every part by the rules of
// inputpanellayout.h, shows the controls of each mode with their pictures and the arrow that marks the
// open panel, and reports what the user chose. Main thread.
#pragma once

#include "Classes/chat/screen/inputpanellayout.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <algorithm>

class QLabel;

namespace chatscreen {

class ChatTextView;

// A button drawn with a picture of the artwork for its normal and pressed look.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);
    void setPictures(const QString& normal, const QString& highlighted = {});
    QString normalPicture() const { return normal_; }
    void setBackgroundPictures(const QString& normal, const QString& highlighted);
    QSize sizeHint() const override;
    // The picture turned by `degrees` and scaled by `zoom` about the button's centre, as an animation
    // paints it.
    void setPictureTransform(qreal degrees, qreal zoom);
    qreal pictureTurn() const { return turn_; }
    qreal pictureZoom() const { return zoom_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal turn_ = 0;
    qreal zoom_ = 1;
    QString normal_;
    QString highlighted_;
    QString backNormal_;
    QString backHighlighted_;
};

// One action of the share and add panels: its picture above its title.
class InputPanelActionButton : public QAbstractButton {
    Q_OBJECT
public:
    InputPanelActionButton(const QString& normalImage, const QString& highlightedImage, const QString& title,
                           QWidget* parent = nullptr);
    QString title() const { return title_; }
    QSize sizeHint() const override { return {100, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString normal_;
    QString highlighted_;
    QString title_;
};

class ChatInputPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool callAvailable = false;
        bool conference = false; // no SMS
        bool vav = false;        // no wake-up
        bool phoneContact = false;
        bool tablet = false;
    };

    explicit ChatInputPanel(QWidget* parent = nullptr);
    void configure(const Options& options);
    const Options& options() const { return options_; }

    ChatTextView* textView() const { return textView_; }
    InputPanelMode mode() const { return mode_; }
    InputPanelMode previousMode() const { return previousMode_; }
    InputPanelMode defaultMode() const;
    // The one entry point of a mode change.
    void moveToMode(InputPanelMode mode);
    void setPortrait(bool portrait);
    bool isPortrait() const { return portrait_; }
    // The height the panel wants for its mode and text; in keyboard mode the keyboard's height lies
    // under the rows.
    int preferredHeight() const;
    void setKeyboardHeight(double height) { keyboardHeight_ = std::max(0.0, height); }
    double keyboardHeight() const { return keyboardHeight_; }
    double textRowHeight() const { return textRow_.rowHeight; }
    const InputPanelMetrics& metrics() const;

    // The smile, share and call buttons take no clicks while a drag runs.
    void setButtonsEnabled(bool enabled);
    bool isDragging() const { return dragging_; }
    // The text of the collapsed bar: the unsent text, or the placeholder.
    void setCollapsedText(const QString& unsent);
    QString collapsedText() const;
    void setSendEnabled(bool enabled);

    PictureButton* smileButton() const { return smile_; }
    PictureButton* shareButton() const { return share_; }
    PictureButton* callButton() const { return call_; }
    PictureButton* quickAttachButton() const { return quickAttach_; }
    PictureButton* quickCallButton() const { return quickCall_; }
    PictureButton* smsButton() const { return sms_; }
    QAbstractButton* sendButton() const { return send_; }
    QLabel* collapsedLabel() const { return label_; }
    QWidget* arrow() const { return arrow_; }
    // The content panel of a mode (made on first use); null for modes without one.
    QWidget* contentPanel(InputPanelMode mode);
    // The action types a panel offers, in order.
    QList<ChatAction> panelActions(InputPanelMode mode) const;
    InputPanelActionButton* actionButton(ChatAction action);
    // The pictures and title of an action's button.
    static QStringList actionButtonPictures(ChatAction action);
    static QString actionButtonTitleKey(ChatAction action);

Q_SIGNALS:
    void sendClicked();
    void callClicked();
    void quickAttachClicked();
    void smileClicked();
    void shareClicked();
    void emoticonClicked(int index);
    void actionClicked(chatscreen::ChatAction action);
    void collapsedBarClicked();
    void modeChanged(chatscreen::InputPanelMode mode);
    void heightChanged();
    // A drag pulls an open content panel down by `dy` points; on release it closes (a pull of more
    // than a fifth of its height) or springs back.
    void dragMoved(int dy);
    void dragFinished(bool close);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateTextRow();
    void updateControls();
    void layoutButtonsInRow(const QRect& row);
    void layoutActionPanel(QWidget* panel, const QList<ChatAction>& actions);
    void makeSmilesPanel();
    void attachDrag(QWidget* view);
    void dragStateChanged(int state, int dy);

    Options options_;
    InputPanelMode mode_ = InputPanelMode::Keyboard;
    double keyboardHeight_ = 0;
    InputPanelMode previousMode_ = InputPanelMode::Keyboard;
    bool portrait_ = true;
    TextRowSize textRow_{35, 41};
    int lastHeight_ = 0;

    QWidget* textRowView_;
    ChatTextView* textView_;
    QWidget* controlsRow_;
    PictureButton* smile_;
    PictureButton* share_;
    PictureButton* call_;
    PictureButton* quickAttach_;
    PictureButton* quickCall_;
    PictureButton* sms_;
    QAbstractButton* send_;
    QLabel* label_;
    QWidget* arrow_;
    QString unsent_;
    QWidget* smilesPanel_ = nullptr;
    QWidget* sharePanel_ = nullptr;
    QWidget* addPanel_ = nullptr;
    QHash<int, QPointer<InputPanelActionButton>> actionButtons_;
    bool dragging_ = false;
};

} // namespace chatscreen
