// The contact list's sort setting: alphabetical or not sorted, two rows with a check mark on the
// chosen one, stored under "sortlist" when the screen goes. Main thread.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

inline const QString kSortListKey = QStringLiteral("sortlist");

class SortBuddyListViewController : public platform::ui::Screen,
                                    public platform::ui::TableDataSource,
                                    public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SortBuddyListViewController();
    bool sortValue() const { return sortValue_; }
    platform::ui::TableView* tableView() const { return table_; }

    int numberOfSections(platform::ui::TableView&) const override { return 1; }
    int numberOfRows(platform::ui::TableView&, int section) const override { return section == 0 ? 2 : 0; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

    // The back button's width for a title: the title in bold 13 points plus 24; 24 without one.
    static int calcButtonWidthForText(const QString& text);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::ui::TableView* table_ = nullptr;
    platform::ui::TableCell* alpha_ = nullptr;
    platform::ui::TableCell* none_ = nullptr;
    bool sortValue_ = false;
};
