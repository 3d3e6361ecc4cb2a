// The contact list's display filters in a small sheet that drops from the top of the window over a
// dimmed background: online contacts only, group sections, compact rows. Each switch is stored and
// announced at once, so the list changes while the sheet is still open. Main thread only.
#pragma once

#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QPointer>

namespace uikit {
class KVSwitcherCell;
}

namespace shell {

class PictureButton;

// Posted without sender when a filter changes: the contact list re-reads the keys and rebuilds.
inline const QString kContactListFilterChangedNotification =
    QStringLiteral("KVContactListFilterChangedNotification");

class ContactListFilterViewController : public platform::ui::Screen,
                                        public platform::ui::TableDataSource,
                                        public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 47;
    static constexpr int kSlideMs = 500;

    ContactListFilterViewController();
    // Logs the final filter states when any switch was changed while the sheet existed.
    ~ContactListFilterViewController() override;

    // Opens the sheet over `window` (the argument names no page; callers pass an empty text). The
    // sheet lives until it is closed.
    static ContactListFilterViewController* presentModalWithUrlString(platform::ui::Window* window,
                                                                      const QString& url = {});
    // Closes the sheet (its close button and Esc).
    void onBack();

    uikit::KVSwitcherCell* onlineCell();
    uikit::KVSwitcherCell* groupsCell();
    uikit::KVSwitcherCell* compactnessCell();
    bool filtersChanged() const { return filtersChanged_; }
    platform::ui::TableView* tableView() const { return table_; }
    PictureButton* closeButton() const { return close_; }
    // Half the table's width, and its rows plus 30 points.
    QSize tableSize() const;

    int numberOfRows(platform::ui::TableView&, int) const override { return 3; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView&, platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView&, platform::ui::IndexPath) override { return kRowHeight; }
    int heightForHeader(platform::ui::TableView&, int) override { return 10; }

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    uikit::KVSwitcherCell* createSwitchCell(const QString& labelKey, const QString& key);
    void toggle(const QString& key, bool on);
    void layoutSheet();

    platform::ui::TableView* table_ = nullptr;
    PictureButton* close_ = nullptr;
    QPointer<uikit::KVSwitcherCell> online_;
    QPointer<uikit::KVSwitcherCell> groups_;
    QPointer<uikit::KVSwitcherCell> compact_;
    QPointer<QWidget> overlay_;
    bool filtersChanged_ = false;
    bool closing_ = false;
};

} // namespace shell
