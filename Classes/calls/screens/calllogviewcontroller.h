// The calls tab: the call log, the newest day first, one row per account, peer, day, direction and
// missed state, with the peer's name and status picture, "(N)" when the row stands for several calls,
// when the latest one was made ("5 минут назад", "Сегодня, 14:05") and a mark for its direction or a
// missed call. Activating a row (click, Return) calls the peer back; the trash button clears the whole
// log after a confirmation. The screen keeps its tab's badge at the number of calls missed since it was
// last looked at ("CallLogManagerLostCount") and resets it when it comes on screen. Times of recent
// calls are refreshed every 30 s. Peer names are plain text. Main thread only.
#pragma once

#include "Classes/messages/store/records.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/clock.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <functional>
#include <memory>

class Buddy;
class CallLogManager;
class KVContactCell;
namespace platform::ui {
class BarItem;
}

namespace calls {

class CallLogViewController : public uikit::BaseViewController,
                              public platform::ui::TableDataSource,
                              public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // The contact row with the name and the time on lines of their own, 52 high (the contact list's
    // full row is 65): the call log shows more of its entries at once.
    static constexpr int kRowHeight = 52;
    static constexpr int kRefreshMs = 30000;

    using BuddyLookup = std::function<std::shared_ptr<Buddy>(const QString& pid)>;
    // Calls the contact back; false when it could not (the contact has no account now).
    using CallHandler = std::function<bool(const std::shared_ptr<Buddy>& buddy)>;

    // `log` outlives the screen.
    explicit CallLogViewController(CallLogManager& log);
    ~CallLogViewController() override;

    // Hooks the app sets once. The contact of a pid (by default the accounts' contact lists), and what
    // calling a contact back does (set the call's account, then start the call); without a handler a
    // row does nothing.
    static void setBuddyLookup(BuddyLookup lookup);
    static void setCallHandler(CallHandler handler);

    // The rows on screen, in their order.
    QList<CallLogEntry> entries() const { return rows_; }
    platform::ui::TableView* table() const { return table_; }
    uikit::EmptyPlaceholderView* placeholder() const { return placeholder_; }
    platform::ui::BarItem* trashItem() const { return trash_; }
    uikit::KVActionSheet* clearSheet() const { return sheet_; }

    // Reads the log again and animates the table to it.
    void reloadLog();
    // Configures every visible row again (the relative times move on).
    void refreshLog();
    // The trash button: asks before clearing.
    void doClear();
    // The tab's badge: the missed count, or nothing while the log is on screen (which resets it).
    void updateBadge();
    void resetMissedBadge();
    // The contact of a row, or null when it left the contact list.
    std::shared_ptr<Buddy> buddyForEntry(const CallLogEntry& entry) const;

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    bool canEditRow(platform::ui::TableView& table, platform::ui::IndexPath index) const override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void configureCell(KVContactCell* cell, const CallLogEntry& entry);
    void updateTrash();
    void layoutTable();
    bool isOnScreen() const;

    CallLogManager& log_;
    QList<CallLogEntry> rows_;
    QPointer<platform::ui::TableView> table_;
    QPointer<uikit::EmptyPlaceholderView> placeholder_;
    QPointer<platform::ui::BarItem> trash_;
    QPointer<uikit::KVActionSheet> sheet_;
    platform::ScopedDelayedCall refresh_;
    platform::ScopedDelayedCall firstBadge_;
    platform::ScopedDelayedCall reload_;
};

} // namespace calls
