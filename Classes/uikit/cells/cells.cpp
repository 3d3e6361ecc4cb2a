/*
 * Builds the child widgets of each kind of row and places them by hand. Each layoutContent runs
 * the base layout first and only then measures the content view, from which all positions are
 * worked out. Methods that change what a row shows, such as setContact, setView and
 * setMessageText, lay the row out again themselves. A change made directly to an exposed label or
 * a public field takes its place only at the next layout.
 */
#include "Classes/uikit/cells/cells.h"

#include "platform/foundation/notificationcenter.h"
#include "platform/ui/style.h"

#include <QMouseEvent>

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "Classes/uikit/widgets/controls.h"

#include <QLabel>

namespace uikit {

namespace {

// Labels guess the format of their text by default, so a name typed as <b>Ann</b> would come out
// bold. Fixing the format to plain shows it exactly as typed.
QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Over a table's rows labels draw in the Text role: both roles take the colour.
    platform::ui::Style::setTextColor(label, colour);
    return label;
}

// Measures with the label's own font, so the font must be set before the text is measured.
int textWidth(const QLabel* label) {
    return label->text().isEmpty() ? 0 : QFontMetrics(label->font()).horizontalAdvance(label->text());
}

} // namespace

KVSwitcherCell::KVSwitcherCell(QWidget* parent) : TableCell(platform::ui::CellStyle::Default, {}, parent) {
    label_ = plainLabel(contentView(), schemeFont(QStringLiteral("HelveticaNeue"), 18), QColor(53, 53, 53));
    switcher_ = new KVSwitcher(contentView());
    setSelectionStyle(platform::ui::SelectionStyle::None);
}

// With a width of 320 and a switch 80 wide, the switch starts at 220 and the label runs from 10 to
// 210. The lower bound of 0 keeps the label from getting a negative width in a very narrow row.
void KVSwitcherCell::layoutContent() {
    TableCell::layoutContent();
    const int W = contentView()->width(), H = contentView()->height();
    const QSize s = switcher_->size();
    switcher_->move(W - 20 - s.width(), (H - s.height()) / 2);
    const int height = std::min(H, label_->sizeHint().height());
    label_->setGeometry(10, (H - height) / 2, std::max(0, W - 20 - s.width() - 20), height);
    // The label is filled from outside through label(), so its text is copied here at each layout
    // to give the switch a spoken name.
    switcher_->setAccessibleName(label_->text());
}

KVSearchDisplayCell::KVSearchDisplayCell(QWidget* parent, const QString& reuseIdentifier)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier, parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    // When the scheme yields no font for the key, the default font is used, for the label and the
    // value alike.
    const QFont font = am.fontForKey(QStringLiteral("kAppearance_FormLabelFont")).value_or(QFont());
    const QColor colour = am.colorForKey(QStringLiteral("kAppearance_Scheme_FormValueColor"));
    label_ =
        plainLabel(contentView(), font, am.colorForKey(QStringLiteral("kAppearance_Scheme_FormLabelColor")));
    value_ = plainLabel(contentView(), font, colour);
    setBackgroundColor(Qt::white);
}

// With W = 320 the value starts at 300 / 2 - 10 = 140 and ends at 310, and the label takes 10 to
// 140. With onlyLabel set the value is hidden and the label runs on to 310.
void KVSearchDisplayCell::layoutContent() {
    TableCell::layoutContent();
    const int W = contentView()->width(), H = contentView()->height();
    const int P = kPaddingX;
    int right = W - P;
    value_->setVisible(!onlyLabel);
    if (!onlyLabel) {
        const int x = (W - 2 * P) / 2 - P;
        const int h = QFontMetrics(value_->font()).height();
        value_->setGeometry(x, (H - h) / 2, (W - P) - x, h);
        right = x;
    }
    const int h = QFontMetrics(label_->font()).height();
    label_->setGeometry(P, (H - h) / 2, right - P, h);
}

UVOBuddiesCustomCell::UVOBuddiesCustomCell(QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, QString::fromLatin1(kIdentifier), parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    const QColor name = am.colorForKey(QStringLiteral("kAppearance_ContactsUsernameColor"));
    first_ = plainLabel(contentView(),
                        am.fontForKey(QStringLiteral("kAppearance_ContactsFirstNameFont")).value_or(QFont()),
                        name);
    last_ =
        plainLabel(contentView(),
                   am.fontForKey(QStringLiteral("kAppearance_ContactsLastNameFont")).value_or(QFont()), name);
    status_ = plainLabel(contentView(),
                         am.fontForKey(QStringLiteral("kAppearance_ContactsStatusFont")).value_or(QFont()),
                         am.colorForKey(QStringLiteral("kAppearanceManager_ContactsStatusColor")));
    presence_ = new QLabel(contentView());
    first_->setObjectName(QStringLiteral("firstName"));
    last_->setObjectName(QStringLiteral("lastName"));
    status_->setObjectName(QStringLiteral("status"));
}

void UVOBuddiesCustomCell::setContact(const QString& firstName, const QString& lastName,
                                      const QString& status, const QString& presenceImage) {
    first_->setText(firstName);
    last_->setText(lastName);
    status_->setText(status);
    // The picture is requested for the screen's pixel ratio so that it stays sharp on dense
    // displays.
    presence_->setPixmap(QPixmap::fromImage(Artwork::image(presenceImage, devicePixelRatioF())));
    // Trimming removes the joining space when one of the names is empty.
    setAccessibleName(QString(firstName + u' ' + lastName).trimmed());
    // The widths of the name labels depend on their texts, so new texts need a new layout even
    // when the row keeps its size.
    layoutContent();
}

// The 5 is the gap between the names. With 270 available, widths of 200 and 150 do not fit: the
// first is cut to two thirds of 265, which is 176, and the last gets 89. A short first name of 80
// beside a last name of 300 keeps its 80 and leaves 185. When both fit, the last name still
// receives all the remaining room.
std::pair<int, int> UVOBuddiesCustomCell::nameWidths(int available, int first, int last) {
    if (last <= 0) {
        return {available, 0};
    }
    if (available < first + last + 5) {
        first = std::min(first, static_cast<int>(2.0 / 3.0 * (available - 5)));
    }
    return {first, std::max(0, available - first - 5)};
}

void UVOBuddiesCustomCell::layoutContent() {
    TableCell::layoutContent();
    if (first_->text().isEmpty()) {
        return;
    }
    const int W = contentView()->width(), H = contentView()->height();
    const int left = 40;
    // A content view narrower than the cell means something else takes up the right side, so a
    // margin of 4 is enough there; otherwise the text stays 10 from the edge.
    const int allowance = contentView()->width() < width() ? 4 : 10;
    presence_->setGeometry(10, (H - 20) / 2, 20, 20);
    const bool hasStatus = !status_->text().isEmpty();
    status_->setVisible(hasStatus);
    // With a status the name takes 6 to 32 and the status 34 to 52. Without one the name line, 26
    // high, is centred in the row.
    const int nameTop = hasStatus ? 6 : (H - 26) / 2;
    const int available = W - allowance - left;
    const auto [firstWidth, lastWidth] =
        nameWidths(available, textWidth(first_), last_->text().isEmpty() ? 0 : textWidth(last_));
    first_->setGeometry(left, nameTop, firstWidth, 26);
    last_->setVisible(lastWidth > 0);
    last_->setGeometry(left + firstWidth + 5, nameTop, lastWidth, 26);
    status_->setGeometry(left, nameTop + 28, available, 18);
}

UICell::UICell(QWidget* parent, const QString& reuseIdentifier)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier, parent) {
    name_ = plainLabel(contentView(), schemeFont(QStringLiteral("HelveticaNeue-Bold"), 15), Qt::black);
}

// The cell takes over the view: it becomes a child of the content view, and a different view set
// later replaces and deletes it. Passing the same view again keeps it, and passing null just
// removes the current one.
void UICell::setView(QWidget* view) {
    if (view_ && view_ != view) {
        // Deletion waits for the event loop, so a view can be replaced from within one of its own
        // signals.
        view_->deleteLater();
    }
    view_ = view;
    if (view_) {
        view_->setParent(contentView());
        // Changing its parent hides a widget, so it has to be shown again.
        view_->show();
    }
    layoutContent();
}

// Without an accessory 12 points are kept free at the right. At W = 320 that leaves 308: a label
// at its limit of 100 takes 12 to 112, and the view goes from 124 to 308. A shorter name gives the
// room it does not need to the view.
void UICell::layoutContent() {
    TableCell::layoutContent();
    int W = contentView()->width();
    const int H = contentView()->height();
    if (accessory() == platform::ui::CellAccessory::None) {
        W -= 12;
    }
    const int labelWidthNow = std::min(name_->sizeHint().width(), labelWidth);
    name_->setGeometry(12, 8, labelWidthNow, H - 16);
    if (view_) {
        view_->setGeometry(labelWidthNow + 24, 8, W - labelWidthNow - 24, H - 16);
    }
}

MessageCell::MessageCell(QWidget* parent) : TableCell(platform::ui::CellStyle::Default, {}, parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    name_ = plainLabel(contentView(), schemeFont(QStringLiteral("HelveticaNeue-Bold"), 13),
                       am.colorForKey(QStringLiteral("kAppearance_Scheme_FormLabelColor")));
    time_ = plainLabel(contentView(), schemeFont(QStringLiteral("HelveticaNeue"), 12),
                       am.colorForKey(QStringLiteral("kAppearanceManager_ContactsStatusColor")));
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text_ = new MessageTextView(contentView());
    setSelectionStyle(platform::ui::SelectionStyle::None);
    setHeader(QStringLiteral(" "), QStringLiteral(" "));
    // Replaces the scheme colours the two labels were created with, so a new row already shows the
    // colour that matches its flags.
    applyHeaderColor();
}

QColor MessageCell::headerColor(bool fromMe, bool fb) {
    if (fromMe) {
        return {116, 117, 109};
    }
    return fb ? QColor(47, 74, 164) : QColor(55, 152, 0);
}

// Use the setters and not the public flags to change a row: writing a flag alone leaves the header
// in its old colour.
void MessageCell::setFromMe(bool fromMe) {
    isFromMe = fromMe;
    applyHeaderColor();
}

void MessageCell::setFB(bool fb) {
    isFB = fb;
    applyHeaderColor();
}

void MessageCell::applyHeaderColor() {
    for (QLabel* label : {name_, time_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, headerColor(isFromMe, isFB));
        label->setPalette(p);
    }
}

// A click that opens no link is a touch on the row, which the history screen answers (it hides its
// panels); the text view keeps a click on a link to itself, so that one only routes the link.
void MessageCell::mouseReleaseEvent(QMouseEvent* event) {
    TableCell::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The notification carries only its name, so an observer learns that some message row was
        // touched but not which one.
        platform::NotificationCenter::instance().post(QString::fromLatin1(kSingleTouchNotification));
    }
}

void MessageCell::setHeader(const QString& displayName, const QString& timestamp) {
    name_->setText(displayName);
    time_->setText(timestamp);
}

void MessageCell::setMessageText(const QString& text) {
    text_->setMessageText(text);
    layoutContent();
}

// The first three numbers add up to 30, the height at which layoutContent places the text, and the
// last 8 is the bottom margin. Text 40 high therefore gives a row of 78. The side margins and the
// minimum text width of 40 must also match layoutContent, or the text is cut off or leaves a gap.
int MessageCell::heightForWidth(int width) const {
    return 8 + 18 + 4 + text_->heightForWidth(std::max(40, width - 20)) + 8;
}

void MessageCell::layoutContent() {
    TableCell::layoutContent();
    const int W = contentView()->width();
    // The header is split two to one. At W = 320 the name takes 10 to 213 and the time 213 to 309,
    // set against the right edge.
    name_->setGeometry(10, 8, W * 2 / 3 - 10, 18);
    time_->setGeometry(W * 2 / 3, 8, W / 3 - 10, 18);
    const int textWidth = std::max(40, W - 20);
    text_->setGeometry(10, 30, textWidth, text_->heightForWidth(textWidth));
}

} // namespace uikit
