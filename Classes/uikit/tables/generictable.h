// The generic table kit: a screen describes its table once as groups of row controllers (one group a
// section), and every question the table asks about a row goes to that row's controller. Input rows keep
// their own live cell for the life of the screen, so typed text and switch states survive scrolling. The
// rows can be filtered by a search text. Main thread only.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace uikit {

class KVSwitcher;

// What a row answers. Optional answers that a row does not give fall back to the table's defaults.
class CellController {
public:
    virtual ~CellController() = default;
    virtual platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                                platform::ui::IndexPath index) = 0;
    virtual int tag() const = 0;
    // The text the row is found by; nothing when the row cannot be found at all, a null string when it is
    // always kept.
    virtual std::optional<QString> searchString() const { return std::nullopt; }
    virtual bool didSelectRow(platform::ui::TableView&, platform::ui::IndexPath) { return false; }
    virtual std::optional<int> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<platform::ui::EditingStyle> editingStyle() const { return std::nullopt; }
    virtual std::optional<bool> shouldIndentWhileEditing() const { return std::nullopt; }
};
using CellControllerPtr = std::shared_ptr<CellController>;
using TableGroups = QList<QList<CellControllerPtr>>;

// A form row: a label and a one-line text field.
class TextInputCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit TextInputCell(QWidget* parent = nullptr);
    QLineEdit* textField() const { return field_; }
    QMargins margins() const { return margins_; }
    void setMargins(const QMargins& margins);
    // The size the title and the field's text ask for within `bound`: zero for neither.
    QSize sizeThatFits(QSize bound) const;

protected:
    void layoutContent() override;

private:
    QLineEdit* field_;
    QMargins margins_;
};

// A form row: a title and the switcher at its right.
class SwitchInputCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit SwitchInputCell(QWidget* parent = nullptr);
    KVSwitcher* switcher() const { return switcher_; }
    // The gap between the switch and the right edge.
    int rightIndent() const { return rightIndent_; }
    void setRightIndent(int indent);

protected:
    void layoutContent() override;

private:
    KVSwitcher* switcher_;
    int rightIndent_ = 10;
};

class GenericCellController : public CellController {
public:
    int tagValue = 0;
    QString identifier;
    QString cellIdentifier;
    // The style of a cell made for the row when none is given or reused.
    platform::ui::CellStyle cellStyle = platform::ui::CellStyle::Default;
    QPointer<platform::ui::TableCell> cell;
    std::optional<QString> search;
    std::function<void(GenericCellController&, platform::ui::IndexPath)> onSelect;
    std::function<void(platform::ui::TableCell&)> configure;

    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int tag() const override { return tagValue; }
    std::optional<QString> searchString() const override { return search; }
    bool didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    std::optional<int> heightForRow(platform::ui::TableView& table, platform::ui::IndexPath) override;
};

class TextInputCellController : public CellController {
public:
    static constexpr int kRowHeight = 44;
    explicit TextInputCellController(int tag = 0) : tag_(tag) {}
    ~TextInputCellController() override;
    // Made on first use and kept.
    TextInputCell* cell();
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return cell();
    }
    int tag() const override { return tag_; }
    // The row is as high before its cell exists as after.
    std::optional<int> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }
    std::optional<platform::ui::EditingStyle> editingStyle() const override { return editing; }
    std::optional<bool> shouldIndentWhileEditing() const override { return indent; }
    platform::ui::EditingStyle editing = platform::ui::EditingStyle::None;
    bool indent = false;

private:
    int tag_;
    QPointer<TextInputCell> cell_;
};

class SwitchInputCellController : public CellController {
public:
    static constexpr int kRowHeight = 44;
    explicit SwitchInputCellController(int tag = 0) : tag_(tag) {}
    ~SwitchInputCellController() override;
    SwitchInputCell* cell();
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return cell();
    }
    int tag() const override { return tag_; }
    std::optional<int> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return kRowHeight;
    }

private:
    int tag_;
    QPointer<SwitchInputCell> cell_;
};

// One row holding several cells side by side; widths in per cent of the room (style 1) or in points.
class MultiCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    struct Item {
        QPointer<QWidget> cell;
        int tag = 0;
        double layoutValue = 0;
    };
    explicit MultiCell(QWidget* parent = nullptr);
    int layoutStyle = 1;
    QMargins cellMargins;
    // Ignores a null cell and a tag already present.
    void addCell(QWidget* cell, int tag, double layoutValue);
    void removeCellWithTag(int tag);
    QWidget* cellWithTag(int tag) const;
    const QList<Item>& items() const { return items_; }

protected:
    void layoutContent() override;

private:
    QList<Item> items_;
};

class MultiCellController : public CellController {
public:
    explicit MultiCellController(int tag = 0) : tag_(tag) {}
    ~MultiCellController() override;
    MultiCell* multiCell();
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return multiCell();
    }
    int tag() const override { return tag_; }
    std::optional<int> heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override {
        return rowHeight;
    }
    int rowHeight = 44;
    static TextInputCell* newTextInputCell();

private:
    int tag_;
    QPointer<MultiCell> cell_;
};

// The screen that owns one table and answers it from its groups of row controllers.
class JEQWrappedGenericTableViewController : public platform::ui::Screen,
                                             public platform::ui::TableDataSource,
                                             public platform::ui::TableDelegate {
    Q_OBJECT
public:
    explicit JEQWrappedGenericTableViewController(
        platform::ui::TableStyle style = platform::ui::TableStyle::Grouped, QWidget* parent = nullptr);
    platform::ui::TableView* tableView() const { return table_; }
    platform::ui::TableView* searchResultsTable() const { return results_; }

    const TableGroups& tableGroups();
    void clearTableGroups() { groups_.reset(); }
    void updateAndReload();
    const TableGroups& filteredTableGroups() const { return filtered_; }
    // Fills the filtered groups: rows whose search text contains `text` (case and accents ignored), rows
    // with a null search text, one group per group; no groups at all for an empty text.
    void filterContentForSearchText(const QString& text);
    CellControllerPtr cellController(platform::ui::TableView& table, platform::ui::IndexPath index);

    // Table answers.
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    platform::ui::EditingStyle editingStyleForRow(platform::ui::TableView& table,
                                                  platform::ui::IndexPath index) override;
    bool shouldIndentWhileEditing(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    // Subclasses build their groups here; the default is one empty group.
    virtual TableGroups constructTableGroups() { return {{}}; }
    virtual void updateTableGroups() {}
    // Called after a filtering by a non-empty text, before the results table reloads: rows that are
    // always offered beside the matches go in here.
    virtual void didFilterContent(TableGroups& filtered) { Q_UNUSED(filtered); }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void viewWillAppear(bool animated) override;

private:
    const TableGroups& groupsFor(const platform::ui::TableView& table) const;
    platform::ui::TableView* table_;
    platform::ui::TableView* results_;
    mutable std::optional<TableGroups> groups_;
    TableGroups filtered_;
    bool shownOnce_ = false;
};

// Folds case and accents away, for search matching.
QString foldForSearch(const QString& text);

} // namespace uikit
