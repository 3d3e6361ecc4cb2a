/*
 * Builds and lays out the bar at the foot of a conversation: a text row, a row of buttons and,
 * below them, a panel of smiles or actions when one is open. The mode, orientation, options and
 * measured text row are the shared state; setters change them and then call relayout(), which
 * shows, places and stacks the child widgets from that state. Clicks and drags leave as signals,
 * so sending, calling and switching modes are up to the listener. The wanted height is reported
 * through heightChanged(), and the owner reads it from preferredHeight().
 */
#include "Classes/chat/screen/chatinputpanel.h"

#include "Classes/chat/screen/chatbackground.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/propertylist.h"
#include "platform/ui/gestures.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

using uikit::loc;

namespace chatscreen {

namespace {

constexpr int kButtonSize = 30;
constexpr int kMargin = 5;

// Asks for the picture at the widget's pixel ratio, so it stays sharp on dense screens; without a
// widget the ratio is 1.
QImage picture(const QString& name, const QWidget* w) {
    return uikit::Artwork::image(name, w ? w->devicePixelRatioF() : 1);
}

// A picture of the artwork drawn as a child view: separators and the panels' backgrounds.
class PictureView : public QWidget {
public:
    PictureView(const QString& name, bool stretch, QWidget* parent)
        : QWidget(parent), name_(name), stretch_(stretch) {
        // Presses fall through to the panel behind, so a separator does not block a drag that
        // begins on it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Starts at the picture's natural size in points; layoutActionPanel() reads this size back
        // to centre the separator.
        resize(uikit::Artwork::pointSize(name));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage image = picture(name_, this);
        if (stretch_) {
            uikit::drawStretched(p, rect(), image, uikit::Artwork::stretchCaps(name_));
        } else {
            p.drawImage(rect(), image);
        }
    }

private:
    QString name_;
    bool stretch_;
};

// The line under the buttons row with its arrow pointing at the open panel's button.
class BorderArrow : public QWidget {
public:
    explicit BorderArrow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Centre of the arrow in this view's own coordinates. The view starts at the panel's left
    // edge, so relayout() can store a button's centre here unconverted; it must call update()
    // afterwards.
    int arrowX = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QImage arrow = picture(QStringLiteral("input_panel_controls_arrow"), this);
        const QSize a = uikit::Artwork::pointSize(QStringLiteral("input_panel_controls_arrow"));
        const QImage line = picture(QStringLiteral("input_panel_controls_border"), this);
        // The line is drawn in two pieces around the arrow. With a width of 320, arrowX 50 and an
        // arrow 12 wide, x is 44: the left piece covers 0 to 44 and the right one starts at 56 and
        // is 264 wide. The zero floors drop a piece when the arrow reaches past that edge.
        const int x = arrowX - a.width() / 2;
        p.drawImage(QRect(0, 0, std::max(0, x), height()), line);
        p.drawImage(QRect(x + a.width(), 0, std::max(0, width() - x - a.width()), height()), line);
        p.drawImage(QRect(x, 0, a.width(), a.height()), arrow);
    }
};

} // namespace

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    // Tab reaches it; a click leaves the keyboard with the text field.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::setPictures(const QString& normal, const QString& highlighted) {
    // updateControls() sets the pictures again on each layout, so unchanged names return early and
    // cost no repaint.
    if (normal_ == normal && highlighted_ == highlighted) {
        return;
    }
    normal_ = normal;
    highlighted_ = highlighted;
    update();
}

void PictureButton::setBackgroundPictures(const QString& normal, const QString& highlighted) {
    backNormal_ = normal;
    backHighlighted_ = highlighted;
    update();
}

QSize PictureButton::sizeHint() const {
    if (!text().isEmpty()) {
        // The padding matches paintEvent(): 20 for text alone, 44 when a picture stands before it.
        // A text 40 wide with a picture gives 84 by 32.
        return {fontMetrics().horizontalAdvance(text()) + (normal_.isEmpty() ? 20 : 44), 32};
    }
    const QSize s = uikit::Artwork::pointSize(normal_);
    // Falls back to the standard square when there is no picture or its size is empty, so the
    // button keeps an area to click.
    return s.isEmpty() ? QSize(kButtonSize, kButtonSize) : s;
}

// Turns and scales what is painted, not the widget: its geometry and click area stay as they were.
void PictureButton::setPictureTransform(qreal degrees, qreal zoom) {
    if (degrees == turn_ && zoom == zoom_) {
        return;
    }
    turn_ = degrees;
    zoom_ = zoom;
    update();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (turn_ != 0 || zoom_ != 1) {
        // Moves the origin to the centre, turns and scales there, then moves it back, so the
        // button spins in place instead of about its top left corner. The painter is not restored,
        // so the text, the disabled veil and the focus ring turn along with the picture.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(turn_);
        p.scale(zoom_, zoom_);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    const bool down = isDown() && isEnabled();
    if (!backNormal_.isEmpty()) {
        // A button without a pressed background keeps its normal one while held down; the picture
        // in front follows the same rule.
        const QString name = down && !backHighlighted_.isEmpty() ? backHighlighted_ : backNormal_;
        uikit::drawStretched(p, rect(), picture(name, this), uikit::centreCaps(picture(name, this)));
    }
    const QString name = down && !highlighted_.isEmpty() ? highlighted_ : normal_;
    QRect textRect = rect();
    if (!name.isEmpty()) {
        const QSize s = uikit::Artwork::pointSize(name);
        // A lone picture is centred; beside text it sits 10 from the left. A picture 24 wide then
        // ends at 33, since right() is the last pixel inside, and the text area starts at 37.
        const int x = text().isEmpty() ? (width() - s.width()) / 2 : 10;
        const QRect r(x, (height() - s.height()) / 2, s.width(), s.height());
        p.drawImage(r, picture(name, this));
        textRect.setLeft(r.right() + 4);
    }
    if (!text().isEmpty()) {
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(textRect.adjusted(0, 0, -8, 0), Qt::AlignCenter, text());
    }
    if (!isEnabled()) {
        // A half-clear white veil over the finished drawing greys out a disabled button, so no
        // separate disabled pictures are needed.
        p.fillRect(rect(), QColor(255, 255, 255, 110));
    }
    if (hasFocus()) {
        uikit::drawFocusRing(p, rect());
    }
}

InputPanelActionButton::InputPanelActionButton(const QString& normalImage, const QString& highlightedImage,
                                               const QString& title, QWidget* parent)
    : QAbstractButton(parent), normal_(normalImage), highlighted_(highlightedImage), title_(title) {
    setFocusPolicy(Qt::TabFocus); // as the input panel's other buttons
    setCursor(Qt::PointingHandCursor);
    // layoutActionPanel() turns grid centres into corners with the same 100 by 60, so the two
    // sizes must be changed together.
    resize(100, 60);
    // The title is a string key: it is translated here for accessibility and again at each paint
    // for the caption.
    setAccessibleName(loc(title));
}

void InputPanelActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool down = isDown();
    const QString name = down && !highlighted_.isEmpty() ? highlighted_ : normal_;
    const QSize s = uikit::Artwork::pointSize(name);
    // The picture is centred in the top 40 points, leaving the bottom 15 for the caption. One 30
    // high starts at y 5; one taller than 40 starts at 0 and not above the button.
    p.drawImage(QRect((width() - s.width()) / 2, std::max(0, (40 - s.height()) / 2), s.width(), s.height()),
                picture(name, this));
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(down ? QColor(85, 181, 229) : QColor(0x6B, 0x77, 0x84));
    p.drawText(QRect(0, height() - 15, width(), 15), Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(loc(title_), Qt::ElideNone, width()));
    if (hasFocus()) {
        uikit::drawFocusRing(p, rect());
    }
}

ChatInputPanel::ChatInputPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatInputPanel"));
    setAutoFillBackground(false);

    textRowView_ = new QWidget(this);
    textRowView_->setObjectName(QStringLiteral("chatTextRow"));
    textView_ = new ChatTextView(textRowView_);
    textView_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: 1px solid #C5D0DB; "
                                            "border-radius: 8px; color: black; }"));

    controlsRow_ = new QWidget(this);
    controlsRow_->setObjectName(QStringLiteral("chatControlsRow"));

    // These buttons are children of the panel itself, not of either row, because layout moves them
    // between the text row and the controls row. Their geometry is therefore in panel coordinates.
    auto makeButton = [this](const QString& object, const QString& accessible) {
        auto* b = new PictureButton(this);
        b->setObjectName(object);
        b->setAccessibleName(accessible);
        b->resize(kButtonSize, kButtonSize);
        return b;
    };
    smile_ = makeButton(QStringLiteral("smileButton"), loc(QStringLiteral("_chat_smiles")));
    share_ = makeButton(QStringLiteral("shareButton"), loc(QStringLiteral("_chat_share")));
    call_ = makeButton(QStringLiteral("callButton"), loc(QStringLiteral("Call")));
    quickAttach_ = makeButton(QStringLiteral("quickAttachButton"), loc(QStringLiteral("_chat_share")));
    quickCall_ = makeButton(QStringLiteral("quickCallButton"), loc(QStringLiteral("Call")));
    sms_ = makeButton(QStringLiteral("smsButton"), loc(QStringLiteral("_chat_share_sms")));
    sms_->setPictures(QStringLiteral("sms_icon.png"));

    auto* send = new PictureButton(this);
    send->setObjectName(QStringLiteral("sendButton"));
    send->setAccessibleName(loc(QStringLiteral("_button_send")));
    send->setBackgroundPictures(QStringLiteral("icon_sent_msg_bg_normal.png"),
                                QStringLiteral("icon_sent_msg_bg_pressed.png"));
    send->setPictures(QStringLiteral("icon_sent_msg.png"));
    send_ = send;
    // Sending is off until the owner calls setSendEnabled(); the panel does not decide from the
    // text itself.
    send_->setEnabled(false);

    label_ = new QLabel(controlsRow_);
    label_->setObjectName(QStringLiteral("collapsedLabel"));
    label_->setTextFormat(Qt::PlainText); // the unsent text is the user's, never markup
    QFont lf = label_->font();
    lf.setPixelSize(16);
    label_->setFont(lf);
    label_->setCursor(Qt::IBeamCursor);
    // The label covers part of the row, so both are watched and a click on either opens the
    // collapsed bar; see eventFilter().
    label_->installEventFilter(this);
    controlsRow_->installEventFilter(this);

    arrow_ = new BorderArrow(this);
    arrow_->hide();

    connect(smile_, &QAbstractButton::clicked, this, &ChatInputPanel::smileClicked);
    connect(share_, &QAbstractButton::clicked, this, &ChatInputPanel::shareClicked);
    connect(call_, &QAbstractButton::clicked, this, &ChatInputPanel::callClicked);
    connect(quickCall_, &QAbstractButton::clicked, this, &ChatInputPanel::callClicked);
    connect(quickAttach_, &QAbstractButton::clicked, this, &ChatInputPanel::quickAttachClicked);
    connect(send_, &QAbstractButton::clicked, this, &ChatInputPanel::sendClicked);
    connect(sms_, &QAbstractButton::clicked, this, [this] { Q_EMIT actionClicked(ChatAction::Sms); });
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] {
        // The old size is copied before updateTextRow() overwrites it. Typing that leaves the row
        // height alone then skips the full layout, and a new or removed line triggers it.
        const TextRowSize before = textRow_;
        updateTextRow();
        if (before.rowHeight != textRow_.rowHeight) {
            relayout();
        }
    });
    // Fills the label with the grey placeholder, so the collapsed bar is not blank before any
    // unsent text is set.
    setCollapsedText({});
    updateTextRow();
    attachDrag(controlsRow_);
}

// The recogniser belongs to the view and goes away with it. The controls row and the content
// panels share one handler, so a pull may start on any of them.
void ChatInputPanel::attachDrag(QWidget* view) {
    auto* pan = new platform::ui::PanGesture(view);
    connect(
        pan, &platform::ui::GestureRecognizer::stateChanged, this,
        [this, pan](platform::ui::GestureState st) { dragStateChanged(int(st), pan->translation().y()); });
}

void ChatInputPanel::dragStateChanged(int state, int dy) {
    using platform::ui::GestureState;
    const double content = metrics().contentHeight(portrait_);
    // Upward movement counts as 0 and the pull stops at the content height. With a height of 200,
    // a dy of -30 gives 0 and 250 gives 200.
    const int pulled = int(std::clamp<double>(dy, 0, content));
    switch (GestureState(state)) {
    case GestureState::Began:
        // Only an open content panel can be pulled away.
        dragging_ = isContentMode(mode_);
        if (dragging_) {
            // Keeps the smile, share and call buttons from reacting while the panel follows the
            // finger. The end branch must turn them on again, which is why cancelled and failed
            // gestures go through it too.
            setButtonsEnabled(false);
        }
        break;
    case GestureState::Changed:
        if (dragging_) {
            Q_EMIT dragMoved(pulled);
        }
        break;
    case GestureState::Ended:
    case GestureState::Cancelled:
    case GestureState::Failed:
        if (dragging_) {
            dragging_ = false;
            setButtonsEnabled(true);
            // Reports true when a normal release came after more than a fifth of the height: with
            // 200, a pull of 41 does it and 40 does not. A cancelled or failed gesture reports
            // false however far it went.
            Q_EMIT dragFinished(GestureState(state) == GestureState::Ended && pulled > content / 5);
        }
        break;
    default:
        break;
    }
}

void ChatInputPanel::configure(const Options& options) {
    options_ = options;
    // Action buttons are thrown away with the old options and made anew by the layout when needed.
    // The map holds guarded pointers, so a button already destroyed reads as null and deleting it
    // does nothing.
    for (const QPointer<InputPanelActionButton>& b : actionButtons_) {
        delete b.data();
    }
    actionButtons_.clear();
    relayout();
}

const InputPanelMetrics& ChatInputPanel::metrics() const {
    return options_.tablet ? InputPanelMetrics::tablet() : InputPanelMetrics::phone();
}

InputPanelMode ChatInputPanel::defaultMode() const {
    return options_.phoneContact ? InputPanelMode::Sms : InputPanelMode::Text;
}

void ChatInputPanel::moveToMode(InputPanelMode mode) {
    if (mode == mode_) {
        // Asking for the current mode still refreshes the layout, but leaves previousMode_ alone
        // and sends no modeChanged().
        relayout();
        return;
    }
    previousMode_ = mode_;
    mode_ = mode;
    // The layout is finished before the mode is announced, so listeners see the new geometry; a
    // heightChanged() from this step arrives ahead of modeChanged().
    relayout();
    Q_EMIT modeChanged(mode_);
}

void ChatInputPanel::setPortrait(bool portrait) {
    if (portrait_ == portrait) {
        return;
    }
    // Must be stored before the calls below: updateTextRow() and relayout() both read it.
    portrait_ = portrait;
    textView_->setMaxNumberOfLines(maxNumberOfLines(portrait));
    updateTextRow();
    relayout();
}

int ChatInputPanel::preferredHeight() const {
    // Rounded to whole pixels, so relayout() compares whole heights and a tiny fraction does not
    // count as a change.
    return int(std::lround(panelHeight(mode_, portrait_, textRow_.rowHeight, metrics(), keyboardHeight_)));
}

void ChatInputPanel::setButtonsEnabled(bool enabled) {
    for (QWidget* b :
         {static_cast<QWidget*>(smile_), static_cast<QWidget*>(share_), static_cast<QWidget*>(call_)}) {
        // Mouse transparency is used instead of disabling, since a disabled PictureButton paints a
        // white veil and would flicker at the start of a drag. Keyboard presses still work.
        b->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    }
}

void ChatInputPanel::setCollapsedText(const QString& unsent) {
    // Text made of nothing but spaces or line breaks counts as empty and brings back the grey
    // placeholder.
    unsent_ = unsent.trimmed();
    label_->setText(unsent_.isEmpty() ? loc(QStringLiteral("write_message_placeholder_text")) : unsent_);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, unsent_.isEmpty() ? QColor(0x9A, 0xA7, 0xB4) : QColor(Qt::black));
    label_->setPalette(pal);
}

// Returns what the label shows, so without unsent text this is the placeholder and not an empty
// string.
QString ChatInputPanel::collapsedText() const {
    return label_->text();
}

void ChatInputPanel::setSendEnabled(bool enabled) {
    send_->setEnabled(enabled);
}

// Only measures and stores; callers that need the widgets moved must call relayout() themselves.
void ChatInputPanel::updateTextRow() {
    textRow_ = textRowSize(textView_->contentHeight(), portrait_);
}

// The order of the list is the order of the buttons in the grid. A plain contact gets six share
// actions; a conference with the vav option set loses both Sms and WakeUp and gets four. Modes
// without an action panel get an empty list.
QList<ChatAction> ChatInputPanel::panelActions(InputPanelMode mode) const {
    if (mode == InputPanelMode::Share) {
        QList<ChatAction> actions = {ChatAction::TakePhoto, ChatAction::RecordVideo, ChatAction::Library,
                                     ChatAction::ShareLocation};
        if (!options_.conference) {
            actions.append(ChatAction::Sms);
        }
        if (!options_.vav) {
            actions.append(ChatAction::WakeUp);
        }
        return actions;
    }
    if (mode == InputPanelMode::Add) {
        return {ChatAction::Sms, ChatAction::WakeUp};
    }
    return {};
}

namespace {

// The action buttons' set, read once from the "InputActionButtons" list: by the type written in decimal,
// the normal and highlighted pictures and the title's string key.
const QVariantMap& inputActionButtons() {
    // Filled on first use and kept for the whole run. If the list cannot be opened or parsed, the
    // empty map is kept as well, and buttons then come out without pictures or titles.
    static const QVariantMap buttons = [] {
        QFile file(QStringLiteral(":/forms/InputActionButtons.plist"));
        if (!file.open(QIODevice::ReadOnly)) {
            return QVariantMap();
        }
        const std::optional<QVariant> list = platform::propertyListValue(file.readAll());
        return list ? list->toMap().value(QStringLiteral("buttons")).toMap() : QVariantMap();
    }();
    return buttons;
}

} // namespace

QStringList ChatInputPanel::actionButtonPictures(ChatAction action) {
    const QVariantMap button = inputActionButtons().value(QString::number(int(action))).toMap();
    if (button.isEmpty()) {
        // An unknown action gives an empty list, not two empty names; actionButton() reads it with
        // value(), which turns a missing entry into an empty string.
        return {};
    }
    return {button.value(QStringLiteral("normalImage")).toString(),
            button.value(QStringLiteral("highlightedImage")).toString()};
}

QString ChatInputPanel::actionButtonTitleKey(ChatAction action) {
    return inputActionButtons()
        .value(QString::number(int(action)))
        .toMap()
        .value(QStringLiteral("title"))
        .toString();
}

// Returns one shared button per action, made on first request. Sms and WakeUp appear in both the
// share and the add panel, so the same button moves between them. It is created without a parent,
// and the caller must put it into a panel and show it.
InputPanelActionButton* ChatInputPanel::actionButton(ChatAction action) {
    const int key = int(action);
    if (InputPanelActionButton* b = actionButtons_.value(key)) {
        return b;
    }
    const QStringList pictures = actionButtonPictures(action);
    auto* b = new InputPanelActionButton(pictures.value(0), pictures.value(1), actionButtonTitleKey(action));
    b->setObjectName(QStringLiteral("actionButton%1").arg(key));
    connect(b, &QAbstractButton::clicked, this, [this, action] { Q_EMIT actionClicked(action); });
    actionButtons_.insert(key, b);
    return b;
}

void ChatInputPanel::makeSmilesPanel() {
    smilesPanel_ = new QWidget(this);
    smilesPanel_->setObjectName(QStringLiteral("smilesPanel"));
    attachDrag(smilesPanel_);
    // The pictures are loaded once, before the first panel shows them.
    KVChatHelper::sharedInstance().loadChatViewEmoticons();
    for (int i = 0; i < kEmoticonCount; ++i) {
        auto* button = new PictureButton(smilesPanel_);
        const QString name = KVChatHelper::emoticonImageNames().value(i);
        button->setPictures(name);
        button->setObjectName(QStringLiteral("emoticon%1").arg(i));
        button->setAccessibleName(emoticonGrid().at(i).code);
        // relayout() reads this property back to find the button's cell, so it does not depend on
        // the order of the panel's children.
        button->setProperty("emoticonIndex", i);
        connect(button, &QAbstractButton::clicked, this, [this, i] { Q_EMIT emoticonClicked(i); });
    }
}

// Builds a panel the first time its mode is opened and returns the same one afterwards; modes
// without a content panel give null.
QWidget* ChatInputPanel::contentPanel(InputPanelMode mode) {
    switch (mode) {
    case InputPanelMode::Smiles:
        if (!smilesPanel_) {
            makeSmilesPanel();
        }
        return smilesPanel_;
    case InputPanelMode::Share:
        if (!sharePanel_) {
            sharePanel_ = new QWidget(this);
            sharePanel_->setObjectName(QStringLiteral("sharePanel"));
            attachDrag(sharePanel_);
        }
        return sharePanel_;
    case InputPanelMode::Add:
        if (!addPanel_) {
            addPanel_ = new QWidget(this);
            addPanel_->setObjectName(QStringLiteral("addPanel"));
            attachDrag(addPanel_);
        }
        return addPanel_;
    default:
        return nullptr;
    }
}

void ChatInputPanel::layoutActionPanel(QWidget* panel, const QList<ChatAction>& actions) {
    for (QObject* child : panel->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->setParent(nullptr);
            if (!qobject_cast<InputPanelActionButton*>(w)) {
                w->deleteLater();
            }
        }
    }
    const QSizeF button(100, 60);
    const ActionGrid grid =
        actionGrid(panel->size(), button, int(actions.size()), portrait_, options_.tablet);
    for (int i = 0; i < actions.size(); ++i) {
        InputPanelActionButton* b = actionButton(actions[i]);
        b->setParent(panel);
        // The grid gives centres while move() takes the top left corner: a centre at (80, 50) puts
        // the button at (30, 20).
        b->move(int(grid.centres[i].x() - button.width() / 2),
                int(grid.centres[i].y() - button.height() / 2));
        // A child added to a parent that is already visible stays hidden until it is shown, so the
        // explicit call is needed here and for the separators.
        b->show();
    }
    for (double x : grid.separatorX) {
        auto* sep = new PictureView(QStringLiteral("action_panel_landscape_separator.png"), false, panel);
        sep->move(int(x - sep->width() / 2.0), (panel->height() - sep->height()) / 2);
        sep->show();
    }
    if (grid.portraitSeparator && actions.size() > 3) {
        auto* sep = new PictureView(QStringLiteral("action_panel_portrait_separator.png"), false, panel);
        // Leaves at least 10 free on either side: in a panel 320 wide the line is at most 300, and
        // a shorter picture keeps its own width.
        sep->resize(std::min(panel->width() - 20, sep->width()), sep->height());
        sep->move((panel->width() - sep->width()) / 2, (panel->height() - sep->height()) / 2);
        sep->show();
    }
}

void ChatInputPanel::layoutButtonsInRow(const QRect& row) {
    const bool landscape = !portrait_;
    auto* send = static_cast<PictureButton*>(send_);
    // The caption must be set before sizeHint() is asked, because it decides the width. In
    // landscape the button shows its picture alone, to leave room for the text field in the same
    // row.
    send->setText(portrait_ ? loc(QStringLiteral("_button_send")) : QString());
    const QSize sendSize(std::max(40, send->sizeHint().width()), 32);
    // Placed from the right edge: in a row 320 wide, a button 84 wide starts at 231, leaving the
    // margin of 5.
    send->setGeometry(row.width() - sendSize.width() - kMargin,
                      row.y() + (row.height() - sendSize.height()) / 2 + (landscape ? 1 : 0),
                      sendSize.width(), sendSize.height());
    const int y = row.y() + (row.height() - kButtonSize) / 2;
    smile_->setGeometry(kMargin, y, kButtonSize, kButtonSize);
    // right() is the last pixel inside, so adding 1 puts the buttons edge to edge: smile at 5,
    // share at 35, call at 65.
    share_->setGeometry(smile_->geometry().right() + 1, y, kButtonSize, kButtonSize);
    call_->setGeometry(share_->geometry().right() + 1, y, kButtonSize, kButtonSize);
}

void ChatInputPanel::updateControls() {
    const ControlsVisibility v = controlsVisibility(mode_, options_.callAvailable);
    smile_->setVisible(v.smile);
    quickAttach_->setVisible(v.quickAttach);
    quickCall_->setVisible(v.quickCall);
    send_->setVisible(v.send);
    share_->setVisible(v.share);
    call_->setVisible(v.call);
    sms_->setVisible(v.sms);
    label_->setVisible(v.label);
    quickAttach_->setPictures(QStringLiteral("icon_attach_passive.png"),
                              QStringLiteral("icon_attach_active.png"));
    call_->setPictures(QStringLiteral("icon_call_passive.png"), QStringLiteral("icon_call_active.png"));
    quickCall_->setPictures(QStringLiteral("icon_call_passive.png"), QStringLiteral("icon_call_active.png"));
    smile_->setPictures(mode_ == InputPanelMode::Smiles ? QStringLiteral("icon_smiles_active.png")
                                                        : QStringLiteral("icon_smile_passive.png"));
    share_->setPictures(mode_ == InputPanelMode::Share ? QStringLiteral("icon_attach_active.png")
                                                       : QStringLiteral("icon_attach_passive.png"));
}

// Recomputes the whole layout from the current state, so it can be called after any change and as
// often as needed. The order matters: visibility comes first because later widths depend on it,
// then the rows, then the content panel, and stacking last.
void ChatInputPanel::relayout() {
    const int W = width();
    const bool shortMode = isShortMode(mode_);
    updateControls();

    // The SMS bar takes no typing: its messages go through the SMS entry.
    textView_->setEnabled(mode_ != InputPanelMode::Sms);
    const int rowH = int(std::lround(textRow_.rowHeight));
    if (shortMode) {
        textRowView_->hide();
        controlsRow_->setGeometry(0, 0, W, int(kShortPanelHeight));
    } else {
        textRowView_->setGeometry(0, 0, W, rowH);
        textRowView_->show();
        // In landscape this row has no height. Its bottom() + 1 then still equals rowH, so the
        // content panel starts right under the text row without a special case.
        controlsRow_->setGeometry(0, rowH, W, portrait_ ? int(kControlsRowHeight) : 0);
    }
    const QRect buttonsRow =
        buttonsInTextRow(mode_, portrait_) ? textRowView_->geometry() : controlsRow_->geometry();

    if (shortMode) {
        const int y = (int(kShortPanelHeight) - kButtonSize) / 2;
        smile_->setGeometry(kMargin, y, kButtonSize, kButtonSize);
        // With a width of 320, attach lands at 285 and call at 250. The label runs from 44 to 10
        // short of the nearest visible button, which makes it 196 wide; in SMS mode it may run to
        // 10 short of the panel's edge.
        quickAttach_->setGeometry(W - kButtonSize - kMargin, y, kButtonSize, kButtonSize);
        quickCall_->setGeometry(quickAttach_->x() - kButtonSize - kMargin, y, kButtonSize, kButtonSize);
        // Takes the same place as the smile button; the label's left edge is then measured from
        // whichever of the two belongs to the mode.
        sms_->setGeometry(kMargin, y, kButtonSize, kButtonSize);
        const int left =
            mode_ == InputPanelMode::Sms ? sms_->geometry().right() + 10 : smile_->geometry().right() + 10;
        const int right = mode_ == InputPanelMode::Sms
                              ? W
                              : (quickCall_->isVisible() ? quickCall_->x() : quickAttach_->x());
        label_->setGeometry(left, (int(kShortPanelHeight) - 20) / 2, std::max(0, right - left - 10), 20);
    } else {
        layoutButtonsInRow(buttonsRow);
    }

    // The text field: between the share (or call) button and the send button when they share its row.
    const int tvH = int(std::lround(textRow_.textViewHeight));
    int tvX = kMargin;
    int tvRight = W - kMargin;
    if (!shortMode && buttonsInTextRow(mode_, portrait_)) {
        // These edges are in panel coordinates, though the field is a child of the text row; they
        // agree because that row starts at x 0. With call shown the field starts at 99, without it
        // at 69.
        tvX = (call_->isVisible() ? call_->geometry().right() : share_->geometry().right()) + kMargin;
        tvRight = send_->x() - kMargin;
    }
    // The field is centred in its row and kept at least 40 wide, so a very narrow window cannot
    // give it a negative width.
    textView_->setGeometry(tvX, std::max(0, (rowH - tvH) / 2), std::max(40, tvRight - tvX), tvH);

    // The open content panel below the rows; the others out of sight.
    const int contentTop = shortMode ? 0 : controlsRow_->geometry().bottom() + 1;
    for (InputPanelMode m : {InputPanelMode::Smiles, InputPanelMode::Share, InputPanelMode::Add}) {
        // Only the open mode goes through contentPanel(), which may build the panel. The others
        // are read straight from their pointers, so a panel nobody has opened stays null and is
        // skipped.
        QWidget* panel = m == mode_ ? contentPanel(m)
                                    : (m == InputPanelMode::Smiles  ? smilesPanel_
                                       : m == InputPanelMode::Share ? sharePanel_
                                                                    : addPanel_);
        if (!panel) {
            continue;
        }
        if (m != mode_) {
            panel->hide();
            continue;
        }
        // Must come before the contents are placed, because layoutActionPanel() works from the
        // panel's size.
        panel->setGeometry(0, contentTop, W, int(metrics().contentHeight(portrait_)));
        if (m == InputPanelMode::Smiles) {
            // The grid is drawn for a phone's width; a wider window centres it.
            QRectF grid;
            for (int i = 0; i < kEmoticonCount; ++i) {
                grid |= emoticonFrame(i, portrait_, metrics());
            }
            // Evens out the side margins: for a grid from 10 to 310 in a width of 400 the shift is
            // 40, leaving 50 on both sides. A window narrower than the grid gets no shift.
            const int shift = std::max(0, int((W - grid.right() - grid.left()) / 2));
            for (QObject* child : panel->children()) {
                if (auto* b = qobject_cast<PictureButton*>(child)) {
                    b->setGeometry(emoticonFrame(b->property("emoticonIndex").toInt(), portrait_, metrics())
                                       .toRect()
                                       .translated(shift, 0));
                }
            }
        } else {
            layoutActionPanel(panel, panelActions(m));
        }
        panel->show();
        panel->raise();
    }

    // The arrow points at the button of the open panel.
    QWidget* marked = mode_ == InputPanelMode::Smiles  ? smile_
                      : mode_ == InputPanelMode::Share ? share_
                                                       : nullptr;
    auto* arrow = static_cast<BorderArrow*>(arrow_);
    if (marked && !shortMode) {
        const QSize a = uikit::Artwork::pointSize(QStringLiteral("input_panel_controls_arrow"));
        // Lies just below whichever row holds the buttons, over the top of the content panel. It
        // is raised after that panel, or it would be hidden behind it.
        arrow->setGeometry(0, buttonsRow.bottom() + 1, W, a.height());
        arrow->arrowX = marked->geometry().center().x();
        arrow->show();
        arrow->raise();
        arrow->update();
    } else {
        arrow->hide();
    }
    // The content panel and the arrow have just been raised, so the buttons, their siblings, go
    // back on top to stay visible and clickable.
    for (QWidget* w :
         {static_cast<QWidget*>(smile_), static_cast<QWidget*>(share_), static_cast<QWidget*>(call_),
          static_cast<QWidget*>(send_), static_cast<QWidget*>(quickAttach_),
          static_cast<QWidget*>(quickCall_), static_cast<QWidget*>(sms_)}) {
        w->raise();
    }
    update();
    const int h = preferredHeight();
    // The new height is stored before the signal goes out. If a listener resizes the panel at
    // once, resizeEvent() runs this layout again, finds the same height and stops there instead of
    // looping.
    if (h != lastHeight_) {
        lastHeight_ = h;
        Q_EMIT heightChanged();
    }
}

void ChatInputPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ChatInputPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString rowsPicture = QStringLiteral("controls_panel_bg.png");
    // Covers the rows in use: the single bar when collapsed, otherwise the text and controls rows
    // as one surface, so no seam shows between them.
    const QRect rows = isShortMode(mode_) ? controlsRow_->geometry()
                                          : textRowView_->geometry().united(controlsRow_->geometry());
    uikit::drawStretched(p, rows, picture(rowsPicture, this), uikit::Artwork::stretchCaps(rowsPicture));
    // The rest of the widget below the rows. With 300 in height and rows 90 high, bottom() is 89
    // and 210 remain; when nothing remains, no background is drawn.
    const QRect content(0, rows.bottom() + 1, width(), height() - rows.bottom() - 1);
    if (content.height() > 0) {
        const QString bg = QStringLiteral("input_panel_container_bg.png");
        uikit::drawStretched(p, content, picture(bg, this), uikit::Artwork::stretchCaps(bg));
    }
}

bool ChatInputPanel::eventFilter(QObject* watched, QEvent* event) {
    // Reacts to the left button's release and only in the collapsed modes; in the open modes the
    // row keeps its normal handling.
    if ((watched == label_ || watched == controlsRow_) && event->type() == QEvent::MouseButtonRelease &&
        isShortMode(mode_)) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            Q_EMIT collapsedBarClicked();
            // Consuming the release stops it from passing from the label to the row behind, which
            // is watched too and would send the signal a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace chatscreen
