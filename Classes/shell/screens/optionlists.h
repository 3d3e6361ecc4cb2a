// Single-choice list screens for settings: a grouped list of named options built from nested sections,
// whose checked option performs its action, and the list of location-sharing options that reports the
// chosen name. Main thread only.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace shell {

// What an option does when it becomes checked.
class GenericAction {
public:
    virtual ~GenericAction() = default;
    virtual void perform() = 0;
    virtual QString description() const = 0;
};

// Calls its target with one value.
class GenericSelectAction : public GenericAction {
public:
    GenericSelectAction(QString object, std::function<void(const QVariant&)> target, QVariant value)
        : object_(std::move(object)), target_(std::move(target)), value_(std::move(value)) {}
    void perform() override;
    QString description() const override;

private:
    QString object_; // names the target in the description
    std::function<void(const QVariant&)> target_;
    QVariant value_;
};

// Calls its target with a value and a key.
class GenericSelectActionWithKey : public GenericAction {
public:
    GenericSelectActionWithKey(QString object, std::function<void(const QVariant&, const QVariant&)> target,
                               QVariant value, QVariant key)
        : object_(std::move(object)), target_(std::move(target)), value_(std::move(value)),
          key_(std::move(key)) {}
    void perform() override;
    QString description() const override;

private:
    QString object_;
    std::function<void(const QVariant&, const QVariant&)> target_;
    QVariant value_;
    QVariant key_;
};

// One level of an option list: the root (title, sections), a section (header or title, items, the item
// checked at first) or an item (title, action). A node without sections uses its items in their place.
struct GenericNode {
    QString title;
    QString header;
    QString footer;
    QString selectedItemName; // matched without regard to case
    std::optional<QList<GenericNode>> sections;
    std::optional<QList<GenericNode>> items;
    std::shared_ptr<GenericAction> action;

    const QList<GenericNode>* sectionList() const;
};

class GenericPreferences : public platform::ui::Screen,
                           public platform::ui::TableDataSource,
                           public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // Told when the screen goes.
    using Completed = std::function<void(GenericPreferences*)>;
    explicit GenericPreferences(GenericNode list, Completed completed = {});
    ~GenericPreferences() override;

    platform::ui::TableView* tableView() const { return table_; }
    // The cells of one shown section, each with the source item it stands for.
    struct Row {
        QPointer<platform::ui::TableCell> cell;
        int sourceSection = 0;
        int sourceItem = 0;
    };
    const QList<QList<Row>>& sections() const { return sections_; }

    int numberOfSections(platform::ui::TableView&) const override { return int(sections_.size()); }
    int numberOfRows(platform::ui::TableView&, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView&, int section) const override;
    int heightForFooter(platform::ui::TableView&, int) override { return 0; }
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    QList<Row> sectionCells(const QList<GenericNode>& items, const QString& defaultName, int sourceSection);

    GenericNode list_;
    Completed completed_;
    platform::ui::TableView* table_ = nullptr;
    QList<QList<Row>> sections_;
};

// Picks one of the location-sharing options; the choice is reported on the tap and again on leaving.
class LocationOptionController : public platform::ui::Screen,
                                 public platform::ui::TableDataSource,
                                 public platform::ui::TableDelegate {
    Q_OBJECT
public:
    LocationOptionController();
    std::function<void(const QString&)> onSelection;
    bool showSaveButton = true;
    QStringList validOptions;

    // The checked option, else the first.
    QString shareOption() const;
    void setShareOption(const QString& option) { shareOption_ = option; }
    std::optional<int> selectedOption() const { return selected_; }
    platform::ui::TableView* tableView() const { return table_; }

    int numberOfRows(platform::ui::TableView&, int) const override { return int(validOptions.size()); }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void selectShareOption();
    void report(const QString& option);

    QString shareOption_;
    std::optional<int> selected_;
    platform::ui::TableView* table_ = nullptr;
};

} // namespace shell
