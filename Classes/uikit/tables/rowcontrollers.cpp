/*
 * Turns row descriptions into table cells. A controller asks the table for a reusable cell or
 * makes one, then writes its values into it, touching mostly what differs and counting each change
 * as needing layout or only a repaint. Subclass controllers join that pass through two hooks:
 * titleLabelOf chooses the label that receives the title, and configureOwn fills in the extra
 * labels and pictures before the counts are acted on. The cell classes place their own labels, and
 * those with a subtext also compute a row height without any cell. That arithmetic has to stay in
 * step with the matching layoutContent, or rows come out too high or too low for their content.
 */
#include "Classes/uikit/tables/rowcontrollers.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/images/urlimageview.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPixmap>
#include <QResizeEvent>
#include <cmath>

namespace uikit {

using platform::ui::CellAccessory;
using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

// Writes the same palette role that colourOf reads, so a colour set here compares equal on the
// next configure pass and is not counted as a change again.
void setColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QColor colourOf(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// Maps 1 to centred and 2 to right; every other value, 0 included, gives left. The result is
// always vertically centred, so callers mask both sides to the horizontal part before comparing,
// and a label that differs only vertically is left alone.
Qt::Alignment alignmentOf(int alignment) {
    switch (alignment) {
    case 1:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case 2:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Sets the colour used for selected text. It does not compare first, so callers apply it on each
// pass and count no change for it.
void setHighlightedColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::HighlightedText, colour);
    label->setPalette(p);
}

// Dynamic property on the cell that remembers the cache key of the picture last configured. An
// unset property reads as 0, the same value used for "no picture", so a new cell and a row without
// a picture already agree.
constexpr const char* kImageKey = "rowImageKey";

// Size of a text without needing a label. Unwrapped text is one line cut to the width: 400 wide in
// a room of 300 gives 300. Wrapped text may grow downwards almost without limit. Empty text gives
// 0 by 0 rather than one line height, which the row height sums rely on.
QSize measure(const QString& text, const QFont& font, int width, bool wrap) {
    if (text.isEmpty()) {
        return {0, 0};
    }
    const QFontMetrics m(font);
    if (!wrap) {
        return {std::min(width, m.horizontalAdvance(text)), m.height()};
    }
    // A narrow table can make the width zero or negative after the deductions, so at least 1 is
    // passed to the wrapping.
    return m.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).size();
}

} // namespace

// Width that the row height calculations take off for the accessory, since they run without a cell
// whose content view could be measured. Kinds not listed take nothing off.
int UITableViewCellController::accessoryAllowance(CellAccessory accessory) {
    switch (accessory) {
    case CellAccessory::DisclosureIndicator:
        return 23;
    case CellAccessory::DetailDisclosureButton:
        return 39;
    case CellAccessory::Checkmark:
        return 27;
    default:
        return 0;
    }
}

TableCell* UITableViewCellController::makeCell() const {
    return new RowControllerCell(cellStyle, cellIdentifier);
}

// Keeps both pictures so that later highlight and selection changes can swap them without the
// controller.
void RowControllerCell::setImages(const QImage& normal, const QImage& selected) {
    normal_ = normal;
    selected_ = selected;
    showImage();
}

// The base class goes first because showImage reads the state back through isHighlighted and
// isSelected.
void RowControllerCell::setHighlighted(bool highlighted, bool animated) {
    TableCell::setHighlighted(highlighted, animated);
    showImage();
}

void RowControllerCell::setSelected(bool selected, bool animated) {
    TableCell::setSelected(selected, animated);
    showImage();
}

// Picks the picture for the current state and updates the view only if something differs. A row
// without a selected picture keeps its normal one while highlighted.
void RowControllerCell::showImage() {
    const bool selected = (isHighlighted() || isSelected()) && !selected_.isNull();
    const QImage& shown = selected ? selected_ : normal_;
    // A row that never had a picture gets no picture view either (it would take room).
    if (shown.isNull() && !hadImage_) {
        return;
    }
    // Once a picture has been shown this stays true, so a reused cell that is later given a null
    // picture goes on to clear the old one instead of returning above.
    hadImage_ = true;
    // Skips the pixmap conversion when state, presence of a picture and cache key all match. This
    // matters because configure calls setImages on every pass, even for an unchanged picture.
    if (selected == showingSelected_ && !imageView()->pixmap().isNull() == !shown.isNull() &&
        imageView()->property("shownKey").toLongLong() == shown.cacheKey()) {
        return;
    }
    showingSelected_ = selected;
    imageView()->setProperty("shownKey", shown.cacheKey());
    if (shown.isNull()) {
        imageView()->clear();
    } else {
        imageView()->setPixmap(QPixmap::fromImage(shown));
    }
}

// A reused cell may still show another row's values, so configure runs on both paths, not only for
// new cells.
TableCell* UITableViewCellController::cellForRow(TableView& table, IndexPath) {
    TableCell* cell = table.dequeueReusableCell(cellIdentifier);
    if (!cell) {
        cell = makeCell();
    }
    configure(*cell);
    return cell;
}

// Brings the cell in line with this controller and returns how many changes needed layout and how
// many only a repaint. Optional values that are unset are skipped, not reset to a default. The
// cell may be of any class: specific parts are reached by casts that fall back or do nothing.
UITableViewCellController::Marks UITableViewCellController::configure(TableCell& cell) const {
    Marks marks;
    if (cell.backgroundColor() != backgroundColor) {
        cell.setBackgroundColor(backgroundColor);
        ++marks.layout;
    }
    cell.setSelectionStyle(selectionStyle);
    if (cell.accessory() != accessoryType) {
        cell.setAccessory(accessoryType);
        ++marks.layout;
    }
    // The label comes from a virtual hook, so all the title settings below land on a subclass
    // cell's own main label where it has one.
    QLabel* title = titleLabelOf(cell);
    if (title->wordWrap() != wordWrap) {
        title->setWordWrap(wordWrap);
        ++marks.display;
    }
    if ((title->alignment() & Qt::AlignHorizontal_Mask) !=
        (alignmentOf(textAlignment) & Qt::AlignHorizontal_Mask)) {
        title->setAlignment(alignmentOf(textAlignment));
        ++marks.layout;
    }
    // Pictures are compared by their cache key, which a copy keeps and a new picture changes.
    const qint64 imageKey = image.isNull() ? 0 : image.cacheKey();
    // Compares against the key stored on the cell, not the pixmap shown, because a highlighted
    // cell may be showing its selected picture at this moment.
    if (cell.property(kImageKey).toLongLong() != imageKey) {
        cell.setProperty(kImageKey, imageKey);
        if (auto* own = qobject_cast<RowControllerCell*>(&cell)) {
            own->setImages(image, selectedImage);
        } else if (image.isNull()) {
            cell.imageView()->clear();
        } else {
            cell.imageView()->setPixmap(QPixmap::fromImage(image));
        }
        ++marks.layout;
    } else if (auto* own = qobject_cast<RowControllerCell*>(&cell)) {
        // The highlighted picture is set without asking for layout.
        own->setImages(image, selectedImage);
    }
    // A null text never counts as equal, so it is set again every time.
    if (text.isNull() || title->text() != text) {
        title->setText(text);
        ++marks.layout;
    }
    if (textColor && colourOf(title) != *textColor) {
        setColour(title, *textColor);
        ++marks.display;
    }
    if (font && title->font() != *font) {
        title->setFont(*font);
        ++marks.display;
    }
    if (selectedTextColor) {
        setHighlightedColour(title, *selectedTextColor);
    }
    cell.setShouldIndentWhileEditing(shouldIndentWhileEditing);
    if (hidesAccessoryWhenEditing && cell.editingAccessory() != CellAccessory::None) {
        cell.setEditingAccessory(accessoryType);
    }
    // Default style cells are not asked for a detail label; the detail settings are ignored for
    // them.
    if (cell.cellStyle() != platform::ui::CellStyle::Default) {
        QLabel* detail = cell.detailTextLabel();
        if (detailText.isNull() || detail->text() != detailText) {
            detail->setText(detailText);
            ++marks.layout;
        }
        if (detailFont && detail->font() != *detailFont) {
            detail->setFont(*detailFont);
            ++marks.display;
        }
        if (detailTextColor && colourOf(detail) != *detailTextColor) {
            setColour(detail, *detailTextColor);
            ++marks.display;
        }
        if (detailSelectedTextColor) {
            setHighlightedColour(detail, *detailSelectedTextColor);
        }
        if (detail->wordWrap() != detailWordWrap) {
            detail->setWordWrap(detailWordWrap);
            ++marks.layout;
        }
        // The 0 only fills in for an unset alignment; the test below then leaves the label as it
        // is.
        const Qt::Alignment wanted = alignmentOf(detailTextAlignment.value_or(0));
        if (detailTextAlignment &&
            (detail->alignment() & Qt::AlignHorizontal_Mask) != (wanted & Qt::AlignHorizontal_Mask)) {
            detail->setAlignment(wanted);
            ++marks.layout;
        }
    }
    // Has to come before the counts are read, so that changes made by a subclass also trigger the
    // relayout or repaint.
    configureOwn(cell, marks);
    // A reused cell keeps its size, so it is laid out here, not by a resize.
    if (marks.layout > 0) {
        // Old and new size are equal on purpose: the event only serves to run the cell's layout.
        // sendEvent delivers it before returning, so the cell is already laid out when configure
        // ends.
        QResizeEvent relayout(cell.size(), cell.size());
        QCoreApplication::sendEvent(&cell, &relayout);
    }
    if (marks.display > 0) {
        cell.update();
    }
    return marks;
}

// Returns false when there is no handler, which tells the caller that the row did not deal with
// the selection.
bool UITableViewCellController::didSelectRow(TableView&, IndexPath index) {
    if (!onSelect) {
        return false;
    }
    onSelect(*this, index);
    return true;
}

std::optional<int> UITableViewCellController::heightForRow(TableView& table, IndexPath) {
    return table.rowHeight();
}

SubValueCell::SubValueCell(const QString& identifier, QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, identifier, parent) {
    main_ = new QLabel(contentView());
    // Plain text keeps QLabel from detecting markup, so a title containing tags is shown as typed.
    main_->setTextFormat(Qt::PlainText);
    main_->setFont(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 17));
    value_ = new QLabel(contentView());
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 17));
    setColour(value_, QColor(56, 84, 135));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    image_ = new QLabel(contentView());
}

// Lays out at once, because the font is only fitted as part of layout.
void SubValueCell::setTitleFitting(Fitting fitting) {
    titleFit_ = fitting;
    layoutContent();
}

void SubValueCell::setSubvalueFitting(Fitting fitting) {
    valueFit_ = fitting;
    layoutContent();
}

// Shrinks the base font one step at a time until the text fits the label or the minimum is
// reached, and returns the font now in use. The minimum is rounded up and is at least 1: with a
// base of 17 and a minimum of 12.5, sizes 17 down to 13 are tried. Text still too wide at 13 stays
// at 13. A label with no width yet gets the base font.
QFont SubValueCell::fit(QLabel* label, const QFont& base, Fitting fitting) {
    QFont font = base;
    if (fitting.adjustsFontSizeToFitWidth && label->width() > 0) {
        // The scheme sizes its fonts in pixels (a point is a logical pixel here).
        const bool pixels = font.pixelSize() > 0;
        const int floor = std::max(1, int(std::ceil(fitting.minimumFontSize)));
        int size = pixels ? font.pixelSize() : int(font.pointSizeF());
        while (size > floor && QFontMetrics(font).horizontalAdvance(label->text()) > label->width()) {
            --size;
            if (pixels) {
                font.setPixelSize(size);
            } else {
                font.setPointSizeF(size);
            }
        }
    }
    if (label->font() != font) {
        label->setFont(font);
    }
    return font;
}

// Places the title at the left and the value after it, then fits both fonts. With a width of 320,
// no picture and a value 60 wide, the title gets 320 - 15 - 60 - 25 = 220 from x = 10; the value
// starts at 235 and is 75 wide, ending at 310.
void SubValueCell::layoutContent() {
    // Fitting works from the font the label was given, not from one it shrank to before: a font that
    // is not the last fitted one was set from outside and becomes the base.
    if (main_->font() != titleFitted_) {
        titleFont_ = main_->font();
    }
    if (value_->font() != valueFitted_) {
        valueFont_ = value_->font();
    }
    TableCell::layoutContent();
    const int W = contentView()->width(), H = contentView()->height();
    const bool hasImage = image_->pixmap().isNull() == false;
    const int imageWidth = hasImage ? image_->pixmap().deviceIndependentSize().toSize().width() : 0;
    const int R = hasImage ? imageWidth + 10 : 15;
    const int valueWidth = value_->text().isEmpty() ? 0 : value_->sizeHint().width();
    // The title is never narrower than 90 points, even when the value then runs past the edge.
    const int mainWidth = std::max(90, W - R - valueWidth - 25);
    const int mainHeight = std::min(main_->sizeHint().height(), H);
    main_->setGeometry(10, (H - mainHeight) / 2, mainWidth, mainHeight);
    const int valueHeight = std::min(value_->sizeHint().height(), H);
    // The value keeps the same 10-point margin at the right as the title at the left.
    value_->setGeometry(main_->geometry().right() + 1 + 5, (H - valueHeight) / 2,
                        W - mainWidth - 25 - (hasImage ? 10 : 0), valueHeight);
    // Fitting comes after the geometry is set because it measures against the label's width. The
    // fonts returned are remembered so that the next layout can tell a shrunk font from one set
    // from outside.
    titleFitted_ = fit(main_, titleFont_, titleFit_);
    valueFitted_ = fit(value_, valueFont_, valueFit_);
    if (hasImage) {
        const QSize s = image_->pixmap().deviceIndependentSize().toSize();
        image_->setGeometry(W - 10 - s.width(), (H - s.height()) / 2, s.width(), s.height());
    }
}

// Falls back to the standard label when the cell is of another class, so the base configure still
// has a title to write to.
QLabel* SubValueCellController::titleLabelOf(TableCell& cell) const {
    auto* own = qobject_cast<SubValueCell*>(&cell);
    return own ? own->mainLabel() : cell.textLabel();
}

QLabel* SubTextCellController::titleLabelOf(TableCell& cell) const {
    auto* own = qobject_cast<SubTextCell*>(&cell);
    return own ? own->mainLabel() : cell.textLabel();
}

QLabel* SubImageTextCellController::titleLabelOf(TableCell& cell) const {
    auto* own = qobject_cast<SubImageTextCell*>(&cell);
    return own ? own->mainLabel() : cell.textLabel();
}

// Adds the value label's settings to the base pass. A cell of another class is left with the base
// settings only.
void SubValueCellController::configureOwn(TableCell& cell, Marks& marks) const {
    auto* own = qobject_cast<SubValueCell*>(&cell);
    if (!own) {
        return;
    }
    if (own->subvalueLabel()->text() != subvalue_) {
        own->subvalueLabel()->setText(subvalue_);
        ++marks.layout;
    }
    if (subvalueColor && colourOf(own->subvalueLabel()) != *subvalueColor) {
        setColour(own->subvalueLabel(), *subvalueColor);
        ++marks.display;
    }
    if (own->titleFitting() != titleFitting) {
        own->setTitleFitting(titleFitting);
        ++marks.layout;
    }
    if (subvalueSelectedColor) {
        setHighlightedColour(own->subvalueLabel(), *subvalueSelectedColor);
    }
    // A value that was shrunk to fit has a font different from the wanted one, so it is set again
    // on each pass. The layout that follows then takes the full-size font as its base and fits it
    // anew.
    if (subvalueFont && own->subvalueLabel()->font() != *subvalueFont) {
        own->subvalueLabel()->setFont(*subvalueFont);
        ++marks.layout;
    }
    const Qt::Alignment wanted = alignmentOf(subvalueTextAlignment);
    if ((own->subvalueLabel()->alignment() & Qt::AlignHorizontal_Mask) !=
        (wanted & Qt::AlignHorizontal_Mask)) {
        own->subvalueLabel()->setAlignment(wanted);
        ++marks.display;
    }
    if (own->subvalueFitting() != subvalueFitting) {
        own->setSubvalueFitting(subvalueFitting);
        ++marks.display;
    }
}

SubTextCell::SubTextCell(const QString& identifier, QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, identifier, parent) {
    main_ = new QLabel(contentView());
    main_->setTextFormat(Qt::PlainText);
    main_->setFont(titleFont());
    sub_ = new QLabel(contentView());
    sub_->setTextFormat(Qt::PlainText);
    sub_->setWordWrap(true);
    sub_->setFont(defaultSubtextFont());
    setColour(sub_, QColor(56, 84, 135));
}

QFont SubTextCell::titleFont() {
    return schemeFont(QStringLiteral("HelveticaNeue-Bold"), 17);
}

QFont SubTextCell::defaultSubtextFont() {
    return schemeFont(QStringLiteral("HelveticaNeue"), 16);
}

// Predicts the height that layoutContent will need. A grouped table 320 wide with a disclosure
// indicator leaves 320 - 20 - 23 - 20 = 257. If title, kSpacing and subtext fit in that together,
// they share a line and the row is as high as the tallest of them, but never below the table's row
// height. Otherwise the subtext goes underneath and adds its wrapped height and kGap.
int SubTextCell::rowHeight(const TableView& table, const QString& title, const QString& subtext,
                           const QFont& subtextFont, CellAccessory accessory) {
    int w = table.width() - 20 - UITableViewCellController::accessoryAllowance(accessory);
    if (table.tableStyle() != platform::ui::TableStyle::Plain) {
        w -= 20;
    }
    const QSize t = measure(title, titleFont(), w, false);
    const QSize s = measure(subtext, subtextFont, w, true);
    if (t.width() + kSpacing + s.width() <= w) {
        return std::max({table.rowHeight(), t.height(), s.height()});
    }
    return table.rowHeight() + kGap + s.height();
}

void SubTextCell::layoutContent() {
    TableCell::layoutContent();
    const int W = contentView()->width(), H = contentView()->height();
    const int w = W - 2 * kMargin;
    const QSize t = measure(main_->text(), main_->font(), w, false);
    const QSize s = measure(sub_->text(), sub_->font(), w, true);
    // The same test as in rowHeight. If one changes and the other does not, a row sized for one
    // line could be laid out as two.
    if (w >= t.width() + s.width() + kSpacing) {
        main_->setGeometry(kMargin, (H - t.height()) / 2, t.width(), t.height());
        // Beside the title, the subtext gets all the remaining width, not just its measured width.
        sub_->setGeometry(kMargin + t.width() + kSpacing, (H - s.height()) / 2, w - kSpacing - t.width(),
                          s.height());
    } else {
        main_->setGeometry(kMargin, kMargin, t.width(), t.height());
        sub_->setGeometry(kMargin, kMargin + t.height() + kGap, s.width(), s.height());
    }
}

// Computes the height once and reuses it while the table keeps its width. Going from 320 to 480
// wide discards it, since the subtext may wrap differently. Text, font and accessory are not
// checked here, so after changing one of them the cached height stays until cached_ is set to
// kInvalid or the width changes.
std::optional<int> SubtextRowController::heightForRow(TableView& table, IndexPath) {
    if (table.width() != cachedWidth_) {
        cached_ = kInvalid;
    }
    if (cached_ == kInvalid) {
        cached_ = computeHeight(table);
    }
    cachedWidth_ = table.width();
    return cached_;
}

// Gives the height calculation the font a new cell starts with when the row sets none, so measured
// and shown text agree.
QFont SubtextRowController::effectiveSubtextFont() const {
    return subtextFont.value_or(SubTextCell::defaultSubtextFont());
}

// Shared by both subtext controllers. Text and font each count as layout changes because either
// can move or resize the labels.
void SubtextRowController::configureLabels(QLabel* sub, Marks& marks) const {
    if (sub->text() != subtext_) {
        sub->setText(subtext_);
        ++marks.layout;
    }
    if (subtextFont && sub->font() != *subtextFont) {
        sub->setFont(*subtextFont);
        ++marks.layout;
    }
}

int SubTextCellController::computeHeight(const TableView& table) const {
    return SubTextCell::rowHeight(table, text, subtext(), effectiveSubtextFont(), accessoryType);
}

void SubTextCellController::configureOwn(TableCell& cell, Marks& marks) const {
    if (auto* own = qobject_cast<SubTextCell*>(&cell)) {
        configureLabels(own->subtextLabel(), marks);
    }
}

SubImageTextCell::SubImageTextCell(const QString& identifier, QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, identifier, parent) {
    main_ = new QLabel(contentView());
    main_->setTextFormat(Qt::PlainText);
    main_->setFont(SubTextCell::titleFont());
    sub_ = new QLabel(contentView());
    sub_->setTextFormat(Qt::PlainText);
    sub_->setWordWrap(true);
    // Top alignment matters here because the label may be made taller than its text to match the
    // picture; the text then starts level with the picture's top.
    sub_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sub_->setFont(SubTextCell::defaultSubtextFont());
    setColour(sub_, QColor(56, 84, 135));
    image_ = new URLImageView(contentView());
    image_->setResizeFrameToImage(true);
}

void SubImageTextCell::setImageSize(QSize size) {
    imageSize_ = size;
    layoutContent();
}

// The title takes the table's normal row height, and the picture with the subtext beside it goes
// below. With a row height of 44, a picture 60 high and a subtext 40 high, the result is 44 + kGap
// + 60. The title is not measured, as it does not affect the result.
int SubImageTextCell::rowHeight(const TableView& table, const QString& subtext, const QFont& font,
                                QSize imageSize, CellAccessory accessory) {
    int w = table.width() - 20 - UITableViewCellController::accessoryAllowance(accessory) -
            (imageSize.width() + kImageGap);
    if (table.tableStyle() != platform::ui::TableStyle::Plain) {
        w -= 20;
    }
    const QSize s = measure(subtext, font, w, true);
    // With neither subtext nor picture there is no second part, so the gap is left out too.
    if (s.height() == 0 && imageSize.height() == 0) {
        return table.rowHeight();
    }
    return table.rowHeight() + kGap + std::max(imageSize.height(), s.height());
}

// Always stacks the title above the picture and subtext, unlike SubTextCell, which may put both
// texts on one line. The picture's width and kImageGap come off the wrapping width just as in
// rowHeight, even when the size is zero.
void SubImageTextCell::layoutContent() {
    TableCell::layoutContent();
    const int w = contentView()->width() - 2 * kMargin;
    const QSize t = measure(main_->text(), main_->font(), w, false);
    const QSize s = measure(sub_->text(), sub_->font(), w - (kImageGap + imageSize_.width()), true);
    main_->setGeometry(kMargin, kMargin, t.width(), t.height());
    const int y = kMargin + t.height() + kGap;
    image_->setGeometry(kMargin, y, imageSize_.width(), imageSize_.height());
    sub_->setGeometry(kMargin + imageSize_.width() + kImageGap, y, s.width(),
                      std::max(s.height(), imageSize_.height()));
}

int SubImageTextCellController::computeHeight(const TableView& table) const {
    return SubImageTextCell::rowHeight(table, subtext(), effectiveSubtextFont(), imageSize_, accessoryType);
}

void SubImageTextCellController::configureOwn(TableCell& cell, Marks& marks) const {
    auto* own = qobject_cast<SubImageTextCell*>(&cell);
    if (!own) {
        return;
    }
    configureLabels(own->subtextLabel(), marks);
    // The size has to reach the cell before layout, since the subtext's position and wrapping
    // width depend on it.
    if (own->imageSize() != imageSize_) {
        own->setImageSize(imageSize_);
        ++marks.layout;
    }
    URLImageView* view = own->imageView();
    // The placeholder is only set while the view holds no picture from its address, so configuring
    // the row again does not cover a loaded one.
    if (view->shownImage().cacheKey() != placeholderImage.cacheKey() && view->urlImage().isNull()) {
        view->setPlaceholder(placeholderImage);
        ++marks.display;
    }
    if (view->activityIndicatorViewStyle() != imageActivityIndicatorStyle) {
        view->setActivityIndicatorViewStyle(imageActivityIndicatorStyle);
        ++marks.display;
    }
    // An unchanged address is not handed to the view again when the same row is reconfigured.
    if (view->urlString() != imageUrl) {
        view->setURLString(imageUrl);
        ++marks.display;
    }
}

} // namespace uikit
