/*
 * Shows a sheet with three switches over a dimmed window and writes each change straight to the
 * user defaults. presentModalWithUrlString() creates an overlay that owns the sheet, then slides
 * the sheet down while the overlay darkens. A switch goes through toggle(), which stores the value
 * and posts a notification. The close button, Esc and a click on the overlay all end in onBack(),
 * which plays the movement backwards and then deletes the overlay. That deletes the sheet too, and
 * its destructor logs the filter states if a switch was used.
 */
#include "Classes/shell/screens/contactlistfilter.h"

#include "Classes/services/analytics/eventlog.h"
#include "Classes/services/settings/settings.h"
#include "Classes/shell/screens/walkthrough.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace shell {

using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

const QColor kSheetBackground(242, 242, 242);

// Where the screens lie in the window that `w` covers: the sheet drops over the list's column, not
// over the margins of a wide window.
QRect columnOf(const QWidget* w) {
    const auto* window = qobject_cast<const platform::ui::Window*>(w->window());
    // A widget that is not inside a platform window uses its own rectangle as the column.
    return window ? window->contentRect() : w->rect();
}

// The dimmed window behind the sheet; a click on it closes the sheet, as the close button does.
class DimmingOverlay : public QWidget {
public:
    explicit DimmingOverlay(std::function<void()> tapped) : tapped_(std::move(tapped)) {}
    qreal dim = 0;
    // The sheet spans the screens' column (the window's readable middle) whenever the window is resized.
    QPointer<QWidget> sheet;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (sheet) {
            const QRect column = columnOf(this);
            // Only x and width follow the column; y and height are kept, because the vertical
            // position belongs to the slide.
            sheet->setGeometry(column.x(), sheet->y(), column.width(), sheet->height());
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // dim runs from 0 (clear) to 1 (black). The open sheet's 0.7 gives an alpha of int(178.5)
        // = 178.
        p.fillRect(rect(), QColor(0, 0, 0, int(dim * 255)));
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (tapped_) {
            tapped_();
        }
    }

private:
    std::function<void()> tapped_;
};

} // namespace

ContactListFilterViewController::ContactListFilterViewController() {
    setObjectName(QStringLiteral("contactListFilter"));
    setTitle(uikit::loc(QStringLiteral("_cl_filter_title")));
}

ContactListFilterViewController::~ContactListFilterViewController() {
    // Set by the first toggle and never cleared, so switching a filter on and off again still
    // logs. The logged values are those stored now, in one event however many switches were moved.
    if (!filtersChanged_) {
        return;
    }
    const auto& d = platform::UserDefaults::standard();
    services::EventLog::logGeneralEvent(
        QStringLiteral("ContactList"), QStringLiteral("Filters"),
        {{QStringLiteral("OnlineState"),
          services::EventLog::stringWithBool(d.boolean(services::kPrefOnlineOnlyKey))},
         {QStringLiteral("GroupsState"),
          services::EventLog::stringWithBool(d.boolean(services::kPrefShowGroupsKey))},
         {QStringLiteral("CompactModeState"),
          services::EventLog::stringWithBool(d.boolean(services::kPrefCompactModeKey))}});
}

void ContactListFilterViewController::loadView() {
    table_ = new TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("filterTable"));
    table_->setScrollEnabled(false);
    table_->setDataSource(this);
    table_->setDelegate(this);
    close_ = new PictureButton(QStringLiteral("ribbon_close.png"), QStringLiteral("ribbon_close.png"), this);
    close_->setObjectName(QStringLiteral("filterCloseButton"));
    close_->setAccessibleName(uikit::loc(QStringLiteral("Close")));
    QObject::connect(close_, &QAbstractButton::clicked, this, [this] { onBack(); });
    table_->reloadData();
    // Comes last because layoutSheet() checks table_ alone and then uses close_ as well.
    layoutSheet();
}

void ContactListFilterViewController::paintEvent(QPaintEvent*) {
    // The close button hangs below the sheet, over the dimmed window.
    if (table_) {
        // Fills only the table's height, so that the strip around the close button stays
        // see-through.
        QPainter(this).fillRect(QRect(0, 0, width(), table_->height()), kSheetBackground);
    }
}

void ContactListFilterViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutSheet();
}

void ContactListFilterViewController::layoutSheet() {
    if (!table_) {
        return;
    }
    // Three rows of 47 plus 30 make 171 points. presentModalWithUrlString() and tableSize() repeat
    // this sum, so the three must change together.
    table_->setGeometry(0, 0, width(), 3 * kRowHeight + 30);
    close_->move((width() - close_->width()) / 2, table_->height());
}

QSize ContactListFilterViewController::tableSize() const {
    // Before the view is loaded, the window's initial width stands in for the table's. A viewport
    // 320 wide gives 160 by 171.
    const int width = table_ ? table_->viewport()->width() : platform::ui::Window::kInitialSize.width();
    return {width / 2, 3 * kRowHeight + 30};
}

uikit::KVSwitcherCell* ContactListFilterViewController::createSwitchCell(const QString& labelKey,
                                                                         const QString& key) {
    auto* cell = new uikit::KVSwitcherCell;
    cell->setBackgroundColor(Qt::white);
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    cell->label()->setTextFormat(Qt::PlainText);
    cell->label()->setText(uikit::loc(labelKey));
    cell->label()->setFont(platform::ui::Style::makeFont(18));
    platform::ui::Style::setTextColor(cell->label(), QColor(53, 53, 53));
    cell->switcher()->setObjectName(QStringLiteral("switch_") + key);
    // The stored state is set before the signal is connected, so showing it cannot reach toggle()
    // and count as a change by the user.
    cell->switcher()->setOn(platform::UserDefaults::standard().boolean(key));
    QObject::connect(cell->switcher(), &QAbstractButton::toggled, this,
                     [this, key](bool on) { toggle(key, on); });
    return cell;
}

uikit::KVSwitcherCell* ContactListFilterViewController::onlineCell() {
    // The cell is made on first use and then kept. The pointer turns null if the cell is deleted,
    // and the next call builds a new one from the stored value.
    if (!online_) {
        online_ = createSwitchCell(QStringLiteral("_filter_cl_only_online"), services::kPrefOnlineOnlyKey);
    }
    return online_;
}

uikit::KVSwitcherCell* ContactListFilterViewController::groupsCell() {
    if (!groups_) {
        groups_ = createSwitchCell(QStringLiteral("_filter_cl_show_groups"), services::kPrefShowGroupsKey);
    }
    return groups_;
}

uikit::KVSwitcherCell* ContactListFilterViewController::compactnessCell() {
    if (!compact_) {
        compact_ = createSwitchCell(QStringLiteral("_filter_cl_compact"), services::kPrefCompactModeKey);
    }
    return compact_;
}

// Row 0 is the online filter, row 1 the groups and the remaining row the compact mode. The same
// cells are handed out on each call, so a reload keeps the switches as they are.
TableCell* ContactListFilterViewController::cellForRow(TableView&, IndexPath index) {
    switch (index.row) {
    case 0:
        return onlineCell();
    case 1:
        return groupsCell();
    default:
        return compactnessCell();
    }
}

void ContactListFilterViewController::toggle(const QString& key, bool on) {
    auto& d = platform::UserDefaults::standard();
    d.setValue(key, on);
    d.synchronize();
    // The value must be stored before this post, since listeners re-read the key when they hear of
    // the change; the notification itself does not say which filter it was.
    platform::NotificationCenter::instance().post(kContactListFilterChangedNotification);
    filtersChanged_ = true;
}

ContactListFilterViewController*
ContactListFilterViewController::presentModalWithUrlString(platform::ui::Window* window, const QString&) {
    if (!window) {
        return nullptr;
    }
    auto* sheet = new ContactListFilterViewController;
    // The callbacks below can outlive the sheet, so they hold this guarded pointer, which becomes
    // null when the sheet is deleted.
    QPointer<ContactListFilterViewController> guard(sheet);
    // The interface keeps its orientation while the sheet is open.
    window->orientation()->addPolicy(
        [guard, o = window->interfaceOrientation()](platform::ui::Orientation to) {
            // The policy is not removed here. Instead it agrees to any orientation as soon as the
            // sheet is closing or gone, and until then only to the one in use when the sheet
            // opened.
            return !guard || guard->closing_ || to == o;
        });
    auto* overlay = new DimmingOverlay([guard] {
        if (guard) {
            guard->onBack();
        }
    });
    overlay->setObjectName(QStringLiteral("filterOverlay"));
    window->addToLayer(overlay, platform::ui::Window::Layer::Panel, true);
    overlay->show();
    sheet->overlay_ = overlay;
    // The overlay becomes the sheet's owner, so deleting the overlay is enough to end both.
    sheet->setParent(overlay);
    overlay->sheet = sheet;
    // Creates the close button, whose height is needed on the next line.
    sheet->loadViewIfNeeded();
    const int height = sheet->close_->height() + 3 * kRowHeight + 30;
    const QRect column = window->contentRect();
    // The sheet starts just above the window's top edge. With a close button 40 high, the height
    // is 40 + 141 + 30 = 211 and the sheet slides from y = -211 to 0.
    sheet->setGeometry(column.x(), -height, column.width(), height);
    // The overlay is already visible, and a child added to a visible widget stays hidden until it
    // is shown explicitly.
    sheet->show();
    window->pushEscapeHandler(sheet, [guard] {
        if (guard) {
            guard->onBack();
        }
        return true;
    });
    platform::ui::AnimationOptions options;
    options.durationMs = kSlideMs;
    platform::ui::Animator::frame(sheet, QRect(column.x(), 0, column.width(), height), options);
    platform::ui::Animator::run(overlay, "dim", options, [overlay](qreal t) {
        overlay->dim = 0.7 * t;
        overlay->update();
    });
    return sheet;
}

void ContactListFilterViewController::onBack() {
    // Further clicks or Esc presses during the slide out are ignored, so the closing animation
    // starts only once. The flag also releases the orientation policy.
    if (closing_) {
        return;
    }
    closing_ = true;
    // The animation callbacks capture this guarded copy rather than the sheet, so they touch
    // neither object after it is gone. Without an overlay the sheet only slides away and is not
    // deleted here.
    QPointer<QWidget> overlay = overlay_;
    platform::ui::AnimationOptions options;
    options.durationMs = kSlideMs;
    if (overlay) {
        platform::ui::Animator::run(overlay, "dim", options, [overlay](qreal t) {
            static_cast<DimmingOverlay*>(overlay.data())->dim = 0.7 * (1 - t);
            overlay->update();
        });
    }
    // Moves the sheet up by its own height, so a sheet at y = 0 and 211 high ends at y = -211, out
    // of sight. The overlay is deleted only in the completion callback, or the movement would be
    // cut off.
    platform::ui::Animator::frame(this, geometry().translated(0, -height()), options, [overlay](bool) {
        if (overlay) {
            overlay->deleteLater(); // takes the sheet with it
        }
    });
}

} // namespace shell
