// The contact list's main table: its search bar rides over the rows in a quick-return place. Scrolling
// toward the end pushes the bar out of sight with the content; scrolling back toward the start brings it
// in again at once from the top edge, and it sticks there. Near the start and with short content the bar
// stays whole at the top. Main thread.
#pragma once

#include "platform/ui/tableview.h"

#include <QPointer>

class ContactListTableView : public platform::ui::TableView {
    Q_OBJECT
public:
    explicit ContactListTableView(QWidget* parent = nullptr);

    // The bar (owned by the table) lies over the viewport's top; the content's top inset is its height,
    // so at the start the first row stands below it.
    void setSearchBar(QWidget* bar);
    QWidget* searchBar() const { return bar_; }
    // The bar's top edge minus the content offset: 0 when it sits whole at the visible top, minus its
    // height when it waits just out of sight above.
    int searchBarTail() const { return tail_; }
    // Whole at the top again, as for a search being started.
    void revealSearchBar();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int barHeight() const;
    // The bar's top in content coordinates after the content offset moved to `offsetY`; updates the
    // tail and the last offset seen.
    int frameForSearchBar(int offsetY);
    void updateSearchBar();
    void updateInsets(bool force);

    QPointer<QWidget> bar_;
    bool insetInited_ = false;
    int prevOffsetY_ = 0;
    int barY_ = 0; // the bar's top in content coordinates
    int tail_ = 0;
};
