/*
 * Runs table screens from groups of row objects that supply their own cell, height, editing style
 * and response to selection, with a second table for search results. The screen is data source and
 * delegate of both tables: a request goes through groupsFor(), which picks the full or the
 * filtered groups, then cellController(), which finds the row object that answers. Full groups are
 * built on first use and cached, while the filtered ones are rebuilt by each search and hold the
 * same row objects. The cells here lay out a title with a text field or a switch, or several
 * widgets side by side; their controllers create them on demand and delete them only while they
 * have no parent.
 */
#include "Classes/uikit/tables/generictable.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/widgets/controls.h"

#include <QLabel>
#include <QResizeEvent>

namespace uikit {

using platform::ui::EditingStyle;
using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

// Canonical decomposition splits an accented letter into its base letter and separate marks, so
// dropping the marks leaves the plain letter: "École" becomes "ecole". The search text and the row
// texts must both pass through here, or an accent or capital on one side would prevent a match.
QString foldForSearch(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out += c;
        }
    }
    // "ё" and "й" lose their marks too, which is what a reader searching for "е" or "и" expects.
    return out.toCaseFolded();
}

TextInputCell::TextInputCell(QWidget* parent) : TableCell(platform::ui::CellStyle::Default, {}, parent) {
    field_ = new QLineEdit(contentView());
    field_->setObjectName(QStringLiteral("textInput"));
    field_->setFrame(false);
    field_->setClearButtonEnabled(true);
    field_->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 16));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: black; }"));
    margins_ = QMargins(10, 0, 15, 0);
}

void TextInputCell::setMargins(const QMargins& margins) {
    margins_ = margins;
    layoutContent();
}

// An empty title or field takes no room, and with both empty the result is 0 by 0, margins
// included. With both filled, the left margin counts twice, the second time as the gap between
// them: margins 10 and 15, a title 60 wide and a text 100 wide give 60 + 10 + 10 + 100 + 15 = 195.
QSize TextInputCell::sizeThatFits(QSize bound) const {
    const QMargins m = margins_;
    // The title label exists once something asked for it; asking here would make it.
    QLabel* label = hasTextLabel() ? const_cast<TextInputCell*>(this)->textLabel() : nullptr;
    const bool title = label && !label->text().isEmpty();
    const bool field = !field_->text().isEmpty();
    const auto fitted = [bound](const QSize& hint) { return hint.boundedTo(bound); };
    const QSize t = title ? fitted(label->sizeHint()) : QSize();
    // The width is measured from the text because a line edit's own size hint does not depend on
    // what has been typed.
    const QSize f = field ? fitted(QSize(field_->fontMetrics().horizontalAdvance(field_->text()),
                                         field_->sizeHint().height()))
                          : QSize();
    if (title && field) {
        return {t.width() + m.left() + m.left() + f.width() + m.right(),
                m.top() + std::max(t.height(), f.height()) + m.bottom()};
    }
    if (title || field) {
        const QSize one = title ? t : f;
        return {one.width() + m.left() + m.right(), one.height() + m.top() + m.bottom()};
    }
    return {0, 0};
}

void TextInputCell::layoutContent() {
    TableCell::layoutContent();
    QRect r = contentView()->rect().marginsRemoved(margins_);
    if (hasTextLabel() && !textLabel()->text().isEmpty()) {
        // The title gets its natural width plus 8, but at most a third of the row, so a long one
        // cannot squeeze out the field. With the default margins and a content width of 320, 295
        // remain; a title hint of 60 gives min(98, 68) = 68, and the field starts at 10 + 68 + 4 =
        // 82. setLeft() keeps the right edge where it is.
        const int labelWidth = std::min(r.width() / 3, textLabel()->sizeHint().width() + 8);
        textLabel()->setGeometry(r.x(), r.y(), labelWidth, r.height());
        r.setLeft(r.x() + labelWidth + 4);
    }
    // The field's box keeps off the row's separator line, which it would otherwise paint over.
    field_->setGeometry(r.adjusted(0, 0, 0, r.height() > 2 ? -1 : 0));
}

SwitchInputCell::SwitchInputCell(QWidget* parent) : TableCell(platform::ui::CellStyle::Default, {}, parent) {
    switcher_ = new KVSwitcher(contentView());
    switcher_->setObjectName(QStringLiteral("switchInput"));
}

void SwitchInputCell::setRightIndent(int indent) {
    rightIndent_ = indent;
    layoutContent();
}

void SwitchInputCell::layoutContent() {
    TableCell::layoutContent();
    const QRect r = contentView()->rect();
    const QSize s = switcher_->size();
    // The indent is measured from the right edge: a content width of 320, an indent of 10 and a
    // switch 50 wide put it at x = 260. The title's width below uses a fixed 30 instead, so
    // changing the indent moves the switch alone.
    switcher_->move(r.width() - rightIndent_ - s.width(), (r.height() - s.height()) / 2);
    if (hasTextLabel()) {
        textLabel()->setGeometry(10, 0, std::max(0, r.width() - s.width() - 30), r.height());
        // The switch has no caption of its own, so assistive tools get the title's text as its
        // name. The name is refreshed by layout, not by a change of the title itself.
        switcher_->setAccessibleName(textLabel()->text());
    }
}

// A preset cell wins; otherwise a reusable one is asked for, and a new one is made only when there
// is none. The configure callback runs on every request in all three cases, so it must tolerate
// repeated runs on the same cell.
TableCell* GenericCellController::cellForRow(TableView& table, IndexPath) {
    TableCell* c = cell;
    if (!c) {
        c = table.dequeueReusableCell(cellIdentifier);
        if (!c) {
            c = new TableCell(cellStyle, cellIdentifier);
        }
    }
    if (configure) {
        configure(*c);
    }
    return c;
}

// Returns whether a handler ran; the screen's own didSelectRow() ignores the answer.
bool GenericCellController::didSelectRow(TableView&, IndexPath index) {
    if (!onSelect) {
        return false;
    }
    onSelect(*this, index);
    return true;
}

std::optional<int> GenericCellController::heightForRow(TableView& table, IndexPath) {
    return table.rowHeight();
}

namespace {

template <typename Cell>
void dropIfUnowned(QPointer<Cell>& cell) {
    // A Qt parent deletes its children, so a cell that has one is left to it; deleting only a
    // parentless cell avoids a leak. The QPointer reads null once the parent has destroyed the
    // cell, which keeps this from touching a dead object.
    if (cell && !cell->parent()) {
        delete cell.data();
    }
}

} // namespace

TextInputCellController::~TextInputCellController() {
    dropIfUnowned(cell_);
}

TextInputCell* TextInputCellController::cell() {
    // This also holds after a parent has destroyed the earlier cell: the next call makes a fresh
    // one, without the text or settings of the old.
    if (!cell_) {
        cell_ = MultiCellController::newTextInputCell();
    }
    return cell_;
}

SwitchInputCellController::~SwitchInputCellController() {
    dropIfUnowned(cell_);
}

SwitchInputCell* SwitchInputCellController::cell() {
    if (!cell_) {
        cell_ = new SwitchInputCell;
        cell_->setSelectionStyle(platform::ui::SelectionStyle::None);
    }
    return cell_;
}

MultiCell::MultiCell(QWidget* parent) : TableCell(platform::ui::CellStyle::Default, {}, parent) {}

// A null widget or a tag already in use is ignored, and the rejected widget stays with the caller.
// An accepted one becomes a child of the content view, which then owns it.
void MultiCell::addCell(QWidget* cell, int tag, double layoutValue) {
    if (!cell || cellWithTag(tag)) {
        return;
    }
    items_.append({cell, tag, layoutValue});
    cell->setParent(contentView());
    // Changing a widget's parent hides it, so it has to be shown again explicitly.
    cell->show();
    layoutContent();
}

void MultiCell::removeCellWithTag(int tag) {
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_[i].tag == tag) {
            if (QWidget* cell = items_[i].cell) {
                // Detaching takes the widget off the row at once, while deletion waits for the
                // event loop, so a removal started by the widget's own signal does not destroy it
                // in mid-call.
                cell->setParent(nullptr);
                cell->deleteLater();
            }
            items_.removeAt(i);
            layoutContent();
            return;
        }
    }
}

QWidget* MultiCell::cellWithTag(int tag) const {
    for (const Item& item : items_) {
        if (item.tag == tag) {
            return item.cell;
        }
    }
    return nullptr;
}

// Places the items left to right, 4 apart, in the order they were added. In layout style 1 a
// layout value is a percentage of the width left after margins and gaps; otherwise it is the width
// itself. For a width of 320, side margins of 10 and two items of 50, 296 remain, each item is 148
// wide, and they start at 10 and 162.
void MultiCell::layoutContent() {
    TableCell::layoutContent();
    const QRect content = contentView()->rect();
    const int W = content.width(), H = content.height();
    const QMargins& m = cellMargins;
    double x = content.x() + m.left();
    const int top = content.y() + m.top();
    const int inner = H - m.top() - m.bottom();
    const double spacing = items_.isEmpty() ? 0 : (items_.size() - 1) * 4.0;
    for (const Item& item : items_) {
        if (!item.cell) {
            continue;
        }
        // A widget without a valid size hint reports -1, which is raised to 0 here. The height is
        // also capped by the room between the margins, and a lower item is centred: 24 within 44
        // starts 10 below the top margin.
        const int fitted = std::min(inner, std::max(item.cell->sizeHint().height(), 0));
        const int y = qRound(top + (inner - fitted) * 0.5);
        const double width = layoutStyle == 1
                                 ? (W - (m.left() + m.right() + spacing)) * item.layoutValue / 100
                                 : item.layoutValue;
        item.cell->setGeometry(qRound(x), y, qRound(width), fitted);
        x = std::round(x + width + 4);
    }
}

MultiCellController::~MultiCellController() {
    dropIfUnowned(cell_);
}

MultiCell* MultiCellController::multiCell() {
    if (!cell_) {
        cell_ = new MultiCell;
        cell_->setSelectionStyle(platform::ui::SelectionStyle::None);
    }
    return cell_;
}

// The cell is returned without a parent, so the caller is responsible for it until it is placed in
// one.
TextInputCell* MultiCellController::newTextInputCell() {
    auto* cell = new TextInputCell;
    cell->setMargins(QMargins(8, 0, 8, 0));
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    return cell;
}

JEQWrappedGenericTableViewController::JEQWrappedGenericTableViewController(platform::ui::TableStyle style,
                                                                           QWidget* parent)
    : Screen(parent) {
    table_ = new TableView(style, this);
    table_->setObjectName(QStringLiteral("genericTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    results_ = new TableView(platform::ui::TableStyle::Plain, this);
    results_->setObjectName(QStringLiteral("genericSearchResults"));
    results_->setDataSource(this);
    results_->setDelegate(this);
    results_->hide();
    // The tables may have asked already, while the subclass did not exist yet.
    groups_.reset();
}

const TableGroups& JEQWrappedGenericTableViewController::tableGroups() {
    if (!groups_) {
        groups_ = constructTableGroups();
    }
    return *groups_;
}

void JEQWrappedGenericTableViewController::updateAndReload() {
    clearTableGroups();
    table_->reloadData();
}

// The cast is needed because even a read may have to build and cache the groups first.
const TableGroups& JEQWrappedGenericTableViewController::groupsFor(const TableView& table) const {
    if (&table == results_) {
        return filtered_;
    }
    return const_cast<JEQWrappedGenericTableViewController*>(this)->tableGroups();
}

// An empty text clears and hides the results. A row without a search string is never found, one
// with a null string is kept for every search, and the rest must contain the folded text.
void JEQWrappedGenericTableViewController::filterContentForSearchText(const QString& text) {
    filtered_.clear();
    if (!text.isEmpty()) {
        const QString needle = foldForSearch(text);
        for (const auto& group : tableGroups()) {
            QList<CellControllerPtr> kept;
            for (const auto& row : group) {
                const auto search = row->searchString();
                if (!search) {
                    continue;
                }
                if (search->isNull() || foldForSearch(*search).contains(needle)) {
                    kept.append(row);
                }
            }
            // A group is added even when none of its rows matched, so section numbers in the
            // results equal those of the full table.
            filtered_.append(kept);
        }
        didFilterContent(filtered_);
    }
    results_->setVisible(!text.isEmpty());
    results_->reloadData();
}

// Gives null for an index outside the current groups, and the callers each supply a fallback. The
// section is checked first because the row check reads that section.
CellControllerPtr JEQWrappedGenericTableViewController::cellController(TableView& table, IndexPath index) {
    const TableGroups& groups = groupsFor(table);
    if (index.section < 0 || index.section >= groups.size() || index.row < 0 ||
        index.row >= groups[index.section].size()) {
        return nullptr;
    }
    return groups[index.section][index.row];
}

int JEQWrappedGenericTableViewController::numberOfSections(TableView& table) const {
    // The main table's groups get their chance to update here, before the sections are counted.
    // The results table skips this, as its groups change only with a search.
    if (&table != results_) {
        const_cast<JEQWrappedGenericTableViewController*>(this)->updateTableGroups();
    }
    return static_cast<int>(groupsFor(table).size());
}

int JEQWrappedGenericTableViewController::numberOfRows(TableView& table, int section) const {
    const TableGroups& groups = groupsFor(table);
    return section >= 0 && section < groups.size() ? static_cast<int>(groups[section].size()) : 0;
}

TableCell* JEQWrappedGenericTableViewController::cellForRow(TableView& table, IndexPath index) {
    const CellControllerPtr row = cellController(table, index);
    // An index without a row object still yields a blank cell rather than null.
    return row ? row->cellForRow(table, index) : new TableCell;
}

void JEQWrappedGenericTableViewController::didSelectRow(TableView& table, IndexPath index) {
    if (const CellControllerPtr row = cellController(table, index)) {
        row->didSelectRow(table, index);
    }
}

int JEQWrappedGenericTableViewController::heightForRow(TableView& table, IndexPath index) {
    const CellControllerPtr row = cellController(table, index);
    const auto height = row ? row->heightForRow(table, index) : std::nullopt;
    return height.value_or(table.rowHeight());
}

EditingStyle JEQWrappedGenericTableViewController::editingStyleForRow(TableView& table, IndexPath index) {
    const CellControllerPtr row = cellController(table, index);
    const auto style = row ? row->editingStyle() : std::nullopt;
    // Delete applies both when the row states no preference and when there is no such row.
    return style.value_or(EditingStyle::Delete);
}

bool JEQWrappedGenericTableViewController::shouldIndentWhileEditing(TableView& table, IndexPath index) {
    const CellControllerPtr row = cellController(table, index);
    const auto indent = row ? row->shouldIndentWhileEditing() : std::nullopt;
    return indent.value_or(true);
}

void JEQWrappedGenericTableViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    table_->setGeometry(rect());
    // Both tables fill the screen; the results table was created later, so it lies above the main
    // one and covers it when visible.
    results_->setGeometry(rect());
}

void JEQWrappedGenericTableViewController::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // The first answers came from the base class while the screen was being built.
    if (!shownOnce_) {
        shownOnce_ = true;
        table_->reloadData();
    }
}

void JEQWrappedGenericTableViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    table_->show();
    table_->reloadData();
}

} // namespace uikit
