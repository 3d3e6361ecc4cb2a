/*
 * Sends the typed keyword to the directory service and shows the answer as a table that grows page
 * by page. A submit empties the list and restarts at offset 0, while a tap on the last row moves
 * the offset on and repeats the kept keyword. The service answers through onResponse or onError,
 * and both take down the wait alert. The number of results held and the offset together decide
 * whether there is a further page, so row count, cell, height and tap handling all test the same
 * condition.
 */
#include "Classes/contactlist/directory/searchuvodirectory.h"

#include "Classes/contacts/buddy.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>

namespace {
// One factory shared by all instances of the screen, created on first use and empty until
// setCardFactory runs. The reference lets the setter replace it in place.
std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)>& cardFactory() {
    static std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory;
    return factory;
}
} // namespace

void SearchUvoDirectoryViewController::setCardFactory(
    std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory) {
    cardFactory() = std::move(factory);
}

SearchUvoDirectoryViewController::SearchUvoDirectoryViewController() {
    setObjectName(QStringLiteral("directorySearch"));
    setTitle(uikit::loc(QStringLiteral("Search UVO")));
}

// The service's delegate is reset first, because the service was handed this object as the
// receiver of its answers. Either alert may be gone already; the QPointers then read null and
// nothing is dismissed.
SearchUvoDirectoryViewController::~SearchUvoDirectoryViewController() {
    if (service_)
        service_->resetUIDelegate();
    closeWait();
    if (notice_)
        notice_->dismiss(-1, false);
}

void SearchUvoDirectoryViewController::loadView() {
    bar_ = new platform::ui::SearchBar(this);
    bar_->setObjectName(QStringLiteral("directorySearchBar"));
    bar_->setPlaceholder(uikit::loc(QStringLiteral("Name, UVO number or Phone")));
    bar_->field()->setAccessibleName(uikit::loc(QStringLiteral("Name, UVO number or Phone")));
    connect(bar_, &platform::ui::SearchBar::submitted, this, [this] { search(true); });
    connect(bar_, &platform::ui::SearchBar::textChanged, this,
            &SearchUvoDirectoryViewController::textChanged);
    connect(bar_, &platform::ui::SearchBar::cancelled, this, [this] { bar_->field()->clearFocus(); });
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("directoryResults"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setEmptyPlaceholder(platform::ui::makeNoResultsLabel(uikit::loc(QStringLiteral("No Results"))));
    // Hidden until the first answer or error, so the "No Results" placeholder doesn't show before
    // anything was searched.
    table_->hide();
}

void SearchUvoDirectoryViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    // A resize can come before loadView has made the children. The bar and the table are made
    // together there, so testing the bar covers both.
    if (!bar_)
        return;
    bar_->setGeometry(0, 0, width(), platform::ui::SearchBar::kHeight);
    table_->setGeometry(0, bar_->height(), width(), std::max(0, height() - bar_->height()));
}

void SearchUvoDirectoryViewController::viewDidAppear(bool animated) {
    Screen::viewDidAppear(animated);
    // Only the first appearance focuses the field; coming back from a pushed card leaves the focus
    // alone.
    if (first_ && bar_) {
        first_ = false;
        bar_->field()->setFocus();
    }
}

void SearchUvoDirectoryViewController::search(bool fromBar) {
    if (!service_)
        service_ = std::make_unique<MDirSearchService>();
    if (fromBar) {
        // The keyword is copied here and not read again for later pages, so editing the field
        // between pages doesn't mix two searches in one list.
        keyword_ = bar_ ? bar_->text() : keyword_;
        results_.clear();
        offset_ = 0;
    }
    // One more than a page: its presence shows that a next page exists.
    if (!service_->searchBuddiesInMemberDir(keyword_, kPageSize + 1, offset_, this)) {
        // Offline the service has said so itself; otherwise there is no directory to ask (no UVO
        // account signed in), which the user would not see at all.
        if (!keyword_.isEmpty() && uikit::WebPages::isNetworkAlive())
            showNotice(QStringLiteral("_directory_unavailable_title"),
                       QStringLiteral("_directory_unavailable_message"));
        return;
    }
    if (bar_)
        bar_->field()->clearFocus();
    // Drops a wait alert still up from an earlier search, since alert_ can track only one.
    closeWait();
    alert_ = new platform::ui::AlertView(uikit::loc(QStringLiteral("Searching...\nPlease wait.")), {});
    alert_->setShowsSpinner(true);
    alert_->show(qobject_cast<platform::ui::Window*>(window()));
}

void SearchUvoDirectoryViewController::textChanged(const QString& text) {
    // Only emptying the field clears the list; other edits leave the old results until the next
    // submit.
    if (!text.isEmpty())
        return;
    results_.clear();
    offset_ = 0;
    if (table_) {
        table_->hide();
        table_->reloadData();
    }
}

void SearchUvoDirectoryViewController::closeWait() {
    if (alert_)
        alert_->dismiss(0, true);
    // isWaiting() reads this pointer, so the wait counts as over at once, even if the alert object
    // still exists.
    alert_ = nullptr;
}

// Appends a page. A first answer of 26 entries gives 26 results at offset 0, so a further page
// exists. The tap sets the offset to 25, the 26th entry is removed here, and another 26 make 51,
// again more than 25 + 25. A shorter answer ends the paging.
void SearchUvoDirectoryViewController::onResponse(const FoundBuddies& found) {
    closeWait();
    // The look-ahead entry of the previous page comes again at the head of this one.
    if (!results_.isEmpty())
        results_.removeLast();
    for (const auto& [id, buddy] : found)
        results_ << buddy;
    if (table_) {
        table_->show();
        table_->reloadData();
    }
}

void SearchUvoDirectoryViewController::onError() {
    // Results already loaded stay in the list after a failure.
    if (table_)
        table_->show();
    closeWait();
    showNotice(QStringLiteral("_directory_failed_title"), QStringLiteral("_directory_failed_message"));
}

void SearchUvoDirectoryViewController::showNotice(const QString& titleKey, const QString& messageKey) {
    // A newer notice replaces the one still up, so they don't stack.
    if (notice_)
        notice_->dismiss(-1, false);
    notice_ = new platform::ui::AlertView(uikit::loc(titleKey), uikit::loc(messageKey),
                                          uikit::loc(QStringLiteral("OK")));
    notice_->show(qobject_cast<platform::ui::Window*>(window()));
}

int SearchUvoDirectoryViewController::numberOfRows(platform::ui::TableView&, int section) const {
    if (section != 0)
        return 0;
    // With 26 results at offset 0 this is 26 rows, the last being the "more.." row in place of the
    // look-ahead entry. With 40 results at offset 25 there is no further page and all 40 are
    // shown.
    return hasMoreRow() ? offset_ + kPageSize + 1 : int(results_.size());
}

platform::ui::TableCell* SearchUvoDirectoryViewController::cellForRow(platform::ui::TableView& table,
                                                                      platform::ui::IndexPath index) {
    auto* cell = qobject_cast<uikit::UVOBuddiesCustomCell*>(
        table.dequeueReusableCell(QLatin1String(uikit::UVOBuddiesCustomCell::kIdentifier)));
    if (!cell)
        cell = new uikit::UVOBuddiesCustomCell;
    // Tested before the results are read, because the look-ahead entry sits at this very index and
    // would otherwise appear as a person.
    if (hasMoreRow() && index.row == offset_ + kPageSize) {
        cell->setContact(uikit::loc(QStringLiteral("more..")), {}, {}, {});
        QPalette pal = cell->firstNameLabel()->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 81, 203));
        cell->firstNameLabel()->setPalette(pal);
        return cell;
    }
    const std::shared_ptr<Buddy> buddy = results_.value(index.row);
    if (buddy) {
        const Buddy::PresentationName name = buddy->getPresentationName();
        cell->setContact(name.first, name.last,
                         buddy->buddyInfo().value(QStringLiteral("statusMsg")).toString(), {});
    }
    return cell;
}

// A row is taller only when it has a status message to show. The "more.." row is excluded
// explicitly, since the look-ahead entry behind it may have a status of its own.
int SearchUvoDirectoryViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath index) {
    const std::shared_ptr<Buddy> buddy = results_.value(index.row);
    const bool status = buddy &&
                        !buddy->buddyInfo().value(QStringLiteral("statusMsg")).toString().isEmpty() &&
                        !(hasMoreRow() && index.row == offset_ + kPageSize);
    return status ? 64 : 44;
}

void SearchUvoDirectoryViewController::didSelectRow(platform::ui::TableView& table,
                                                    platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    if (hasMoreRow() && index.row == offset_ + kPageSize) {
        // The row's index equals the old offset plus 25, which is the look-ahead entry's position,
        // so the next request begins with that entry again.
        offset_ = index.row;
        search(false);
        return;
    }
    const std::shared_ptr<Buddy> buddy = results_.value(index.row);
    // Without a factory, a navigation stack or a card for this contact, the tap only deselects the
    // row.
    if (buddy && cardFactory() && navigationStack())
        if (platform::ui::Screen* card = cardFactory()(buddy))
            navigationStack()->push(card, true);
}
