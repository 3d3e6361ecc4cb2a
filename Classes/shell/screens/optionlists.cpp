/*
 * Implements two lists in which one row carries the check mark. GenericPreferences turns a tree of
 * nodes into ready-made cells when it loads; a tap moves the mark within its section and runs the
 * action of the newly checked item. LocationOptionController builds its cells on demand and keeps
 * the choice as a row number, which it derives from the option's name whenever it appears. A tap
 * there reports the name and pops the screen, and disappearing reports and stores the current
 * choice.
 */
#include "Classes/shell/screens/optionlists.h"

#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"
#include "platform/ui/tablecell.h"

#include <QFontMetrics>
#include <QVBoxLayout>

namespace shell {

using platform::ui::CellAccessory;
using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

// Gives an empty text for a value that QVariant cannot convert to a string.
QString describe(const QVariant& v) {
    return v.toString();
}

// The layout keeps the table as large as the screen, so the screens here need no resize handling
// of their own.
TableView* makeTable(platform::ui::Screen* screen, platform::ui::TableStyle style) {
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new TableView(style, screen);
    layout->addWidget(table);
    return table;
}

} // namespace

void GenericSelectAction::perform() {
    // An action without a target does nothing.
    if (target_) {
        target_(value_);
    }
}

QString GenericSelectAction::description() const {
    return QStringLiteral("<GenericSelectAction %1 object:%2 value%3>")
        .arg(QString::asprintf("%p", static_cast<const void*>(this)), object_, describe(value_));
}

void GenericSelectActionWithKey::perform() {
    if (target_) {
        target_(value_, key_);
    }
}

QString GenericSelectActionWithKey::description() const {
    return QStringLiteral("<GenericSelectActionWithKey %1 object:%2 value%3 key:%4>")
        .arg(QString::asprintf("%p", static_cast<const void*>(this)), object_, describe(value_),
             describe(key_));
}

const QList<GenericNode>* GenericNode::sectionList() const {
    // Tests whether the list is set, not whether it has entries: a sections list that is present
    // but empty still wins over items. The result points into this node and is valid only while
    // the node and its lists stay unchanged; null means that neither list is set.
    if (sections) {
        return &*sections;
    }
    return items ? &*items : nullptr;
}

// --- GenericPreferences ---

GenericPreferences::GenericPreferences(GenericNode list, Completed completed)
    : list_(std::move(list)), completed_(std::move(completed)) {
    setObjectName(QStringLiteral("genericPreferences"));
    // Reads the member because the parameter has already been moved from.
    setTitle(list_.title);
}

GenericPreferences::~GenericPreferences() {
    if (completed_) {
        // Runs before the members and the base class are destroyed, so the callback can still read
        // the sections and the table. It must not keep the pointer.
        completed_(this);
    }
}

void GenericPreferences::loadView() {
    table_ = makeTable(this, platform::ui::TableStyle::Grouped);
    if (const QList<GenericNode>* list = list_.sectionList()) {
        for (int s = 0; s < list->size(); ++s) {
            const GenericNode& section = list->at(s);
            // Skipped sections make the shown numbers differ from the source's. If source section
            // 0 has no items and section 1 has two, the table's section 0 stands for source
            // section 1, which is why the source number s is passed on to each row.
            if (!section.items || section.items->isEmpty()) {
                continue;
            }
            const QList<Row> rows = sectionCells(*section.items, section.selectedItemName, s);
            if (!rows.isEmpty()) {
                sections_.append(rows);
            }
        }
    }
    // Connected after sections_ is filled, so the table finds the complete list at its first
    // question.
    table_->setDataSource(this);
    table_->setDelegate(this);
}

QList<GenericPreferences::Row> GenericPreferences::sectionCells(const QList<GenericNode>& items,
                                                                const QString& defaultName,
                                                                int sourceSection) {
    QList<Row> rows;
    for (int i = 0; i < items.size(); ++i) {
        const QString& title = items[i].title;
        if (title.isEmpty()) {
            continue; // the rows after it still find their own items
        }
        auto* cell = new TableCell(platform::ui::CellStyle::Default, {}, this);
        cell->textLabel()->setTextFormat(Qt::PlainText);
        cell->textLabel()->setText(title);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        // An empty default name checks nothing, and so does one that matches no title.
        const bool checked = !defaultName.isEmpty() && defaultName.compare(title, Qt::CaseInsensitive) == 0;
        cell->setAccessory(checked ? CellAccessory::Checkmark : CellAccessory::None);
        // Stores the item's place in the source, not in the shown rows: titles "A", "" and "C"
        // give two rows with source items 0 and 2.
        rows.append({cell, sourceSection, i});
    }
    return rows;
}

int GenericPreferences::numberOfRows(TableView&, int section) const {
    return section >= 0 && section < sections_.size() ? int(sections_[section].size()) : 0;
}

TableCell* GenericPreferences::cellForRow(TableView&, IndexPath index) {
    return sections_[index.section][index.row].cell;
}

QString GenericPreferences::titleForHeader(TableView&, int section) const {
    if (section < 0 || section >= sections_.size() || sections_[section].isEmpty()) {
        return {};
    }
    // The list cannot be null here, because a shown section exists only if loadView() found one.
    // All rows of a section share the same source section, so the first will do.
    const GenericNode& source = list_.sectionList()->at(sections_[section].first().sourceSection);
    return source.header.isEmpty() ? source.title : source.header;
}

void GenericPreferences::didSelectRow(TableView&, IndexPath index) {
    const QList<Row>& rows = sections_[index.section];
    const Row& tapped = rows[index.row];
    // Must be read before the loop below moves the mark; otherwise the tapped row would look
    // checked already and its action would never run.
    const bool wasChecked = tapped.cell->accessory() == CellAccessory::Checkmark;
    for (const Row& row : rows) {
        // Compares addresses, not contents, so both references have to point into the same list;
        // looping over copies would leave no row checked.
        row.cell->setAccessory(&row == &tapped ? CellAccessory::Checkmark : CellAccessory::None);
    }
    // Tapping the checked row again does not repeat its action. For a new choice the marks have
    // already moved when the action runs.
    if (!wasChecked) {
        const GenericNode& item = list_.sectionList()->at(tapped.sourceSection).items->at(tapped.sourceItem);
        if (item.action) {
            item.action->perform();
        }
    }
}

// --- LocationOptionController ---

LocationOptionController::LocationOptionController() {
    setObjectName(QStringLiteral("locationOptions"));
    setTitle(uikit::loc(QStringLiteral("Location")));
}

QString LocationOptionController::shareOption() const {
    if (validOptions.isEmpty()) {
        return {};
    }
    // A missing or outdated row number falls back to the first option, for example when row 3 was
    // chosen and only two options remain.
    return selected_ && *selected_ < validOptions.size() ? validOptions.at(*selected_) : validOptions.first();
}

void LocationOptionController::selectShareOption() {
    const qsizetype row = validOptions.indexOf(shareOption_);
    // An unknown name leaves no row checked, although shareOption() then answers with the first
    // option.
    selected_ = row >= 0 ? std::optional<int>(int(row)) : std::nullopt;
}

void LocationOptionController::loadView() {
    table_ = makeTable(this, platform::ui::TableStyle::Grouped);
    table_->setDataSource(this);
    table_->setDelegate(this);
    if (showSaveButton) {
        auto* save = new platform::ui::BarItem(uikit::loc(QStringLiteral("Save")), this);
        save->setKind(platform::ui::BarItem::Kind::Done);
        QObject::connect(save, &platform::ui::BarItem::triggered, this, [this] {
            if (navigationStack()) {
                // Saving only leaves the screen; the choice is reported by viewWillDisappear().
                navigationStack()->pop();
            }
        });
        setRightItem(save);
    }
    selectShareOption();
}

void LocationOptionController::viewWillAppear(bool) {
    // The name may have been set, or the options replaced, since the view was loaded, so the row
    // is looked up again before the table redraws its marks.
    selectShareOption();
    table_->reloadData();
}

TableCell* LocationOptionController::cellForRow(TableView& table, IndexPath index) {
    const QString reuse = QStringLiteral("ShareOptionCell");
    auto* cell = qobject_cast<uikit::UICell*>(table.dequeueReusableCell(reuse));
    // Settings that are the same for every row are made once, on a new cell. The text, font and
    // mark further down are set on each call, because a reused cell still shows its former row.
    if (!cell) {
        cell = new uikit::UICell(nullptr, reuse);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        cell->nameLabel()->setTextFormat(Qt::PlainText);
    }
    const QString& name = validOptions.at(index.row);
    const auto& strings = uikit::Localization::instance();
    // An option without a translation of its own is shown under the general location text, though
    // its real name is still what gets reported.
    const QString text = strings.contains(name) ? strings.text(name) : uikit::loc(QStringLiteral("Location"));
    // The name takes the row's width but the check mark's; a longer one gets a smaller font.
    cell->labelWidth = std::max(0, table.width() - 45);
    QFont font = platform::ui::Style::makeFont(17, QFont::Bold);
    // Shrinks the font one point at a time until the text fits or the size is no longer above 10,
    // so a very long name can remain too wide. In a table 320 wide the text has 320 - 45 = 275
    // points.
    while (font.pointSizeF() > 10 && QFontMetrics(font).horizontalAdvance(text) > cell->labelWidth)
        font.setPointSizeF(font.pointSizeF() - 1);
    cell->nameLabel()->setFont(font);
    cell->nameLabel()->setText(text);
    // An empty selection equals no row number, so then no row is checked.
    cell->setAccessory(selected_ == index.row ? CellAccessory::Checkmark : CellAccessory::None);
    return cell;
}

void LocationOptionController::report(const QString& option) {
    if (onSelection) {
        onSelection(option);
    }
}

void LocationOptionController::didSelectRow(TableView&, IndexPath index) {
    // Set before the report and the pop, so that shareOption() already gives the new choice when
    // either of them leads back here.
    selected_ = index.row;
    report(validOptions.at(index.row));
    if (navigationStack()) {
        navigationStack()->pop();
    }
}

void LocationOptionController::viewWillDisappear(bool) {
    // Uses the fallback of shareOption(), so leaving without a choice still reports something.
    // With options "a" and "b" and the unknown name "x", no row is checked, yet "a" is reported
    // and stored, and row 0 is checked when the screen next appears. With no options, nothing is
    // reported.
    const QString option = shareOption();
    if (!option.isEmpty()) {
        report(option);
        shareOption_ = option;
    }
}

} // namespace shell
