// The member-directory search screen: a search field and a results table in pages of 25, the last row
// asking for the next page. The results are the directory service's, in the server's order. Main thread.
#pragma once

#include "Classes/bridge/directory/mdirsearchservice.h"
#include "platform/ui/alert.h"
#include "platform/ui/screen.h"
#include "platform/ui/search.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <functional>
#include <memory>

class SearchUvoDirectoryViewController : public platform::ui::Screen,
                                         public platform::ui::TableDataSource,
                                         public platform::ui::TableDelegate,
                                         public MDirSearchServiceDelegate {
    Q_OBJECT
public:
    static constexpr int kPageSize = 25;
    // The contact card of a result, or null.
    static void setCardFactory(std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory);

    SearchUvoDirectoryViewController();
    ~SearchUvoDirectoryViewController() override;

    platform::ui::SearchBar* searchBar() const { return bar_; }
    platform::ui::TableView* resultsTable() const { return table_; }
    QList<std::shared_ptr<Buddy>> results() const { return results_; }
    int offset() const { return offset_; }
    bool isWaiting() const { return alert_ != nullptr; }
    // The alert that says why a search found nothing to ask or failed, while it is up.
    platform::ui::AlertView* notice() const { return notice_; }
    bool hasMoreRow() const { return results_.size() > offset_ + kPageSize; }

    // A new search of the bar's text; without `fromBar` the next page.
    void search(bool fromBar);
    void textChanged(const QString& text);

    void onResponse(const FoundBuddies& found) override;
    void onError() override;

    int numberOfRows(platform::ui::TableView&, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void closeWait();
    void showNotice(const QString& titleKey, const QString& messageKey);

    std::unique_ptr<MDirSearchService> service_;
    platform::ui::SearchBar* bar_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    QList<std::shared_ptr<Buddy>> results_;
    QString keyword_;
    int offset_ = 0;
    bool first_ = true;
    QPointer<platform::ui::AlertView> alert_;
    QPointer<platform::ui::AlertView> notice_;
};
