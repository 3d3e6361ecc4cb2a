/*
 * Lets the user look for people by a typed key or by sex and age, shows who was found, and lists
 * pending authorization requests. A request goes to a connected account, which gives back an id;
 * the answer comes later as a kNotifySearchResultsArrived notification, and SearchIds keeps it
 * only when its id matches the one noted for that protocol. A typed key is sent from the search
 * screen, and its ids are handed to the results screen before that is pushed. A search by
 * parameters is sent by the results screen itself when it first appears. The search and request
 * screens also follow the authorization notifications and rebuild their rows from the same list of
 * pending buddies.
 */
#include "Classes/profiles/search/searchscreens.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/profiles/search/foundpeople.h"
#include "Classes/profiles/search/questionnaire.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "mprotolib/improfileslib/contacthandle.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace profiles {

namespace {

using uikit::loc;

// The age lists count rows from this age, so a row is the age less kMinAge: row 0 is 17 and row 8
// is 25. onAgeDone and didSelectRow both convert with it, and the panel must be built with the
// same value.
constexpr int kMinAge = 17;
constexpr int kMaxAge = 99;
constexpr int kRowHeight = 50;
// Counted after the spaces around the key are trimmed.
constexpr int kKeyMinLength = 4;

// The position in this array is the value of sex_, the row in the sex picker and the number sent
// as "gender". Reordering the keys changes what is searched for, not just what is shown.
const QString kSexKeys[] = {QStringLiteral("_register_sex_any"), QStringLiteral("_register_sex_1"),
                            QStringLiteral("_register_sex_2")};

void logEvent(const QString& type, const QString& subType, const QVariantMap& info = {}) {
    services::EventLog::logGeneralEvent(type, subType, info);
}

// Entries that hold no buddy are dropped and the others keep their order. A missing value, or one
// that is not a list, gives an empty result.
QList<BuddyPtr> buddiesOf(const QVariant& list) {
    QList<BuddyPtr> out;
    for (const QVariant& v : list.toList()) {
        if (BuddyPtr b = v.value<BuddyPtr>()) {
            out << b;
        }
    }
    return out;
}

// Makes two kinds of text: a bold one is a heading on one line at the left, any other is a smaller
// centred text that wraps. The 13 pixel size is repeated in heightForRow, which measures the hints
// without having the label, so the two must change together.
QLabel* hintLabel(const QString& text, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Localized text is shown as it is, even if it contains something that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(!bold);
    label->setAlignment(bold ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("color: rgb(110,110,110); background: transparent; font-size: %1px; %2")
            .arg(bold ? 15 : 13)
            .arg(bold ? QStringLiteral("font-weight: bold;") : QString()));
    return label;
}

// The table's footer: its text 20 in from both sides and 10 from the top, 30 taller than the text at
// whatever width the table has.
class SearchFooterView final : public QWidget {
public:
    explicit SearchFooterView(const QString& text) {
        setObjectName(QStringLiteral("searchFriendsFooter"));
        label_ = hintLabel(text, false, this);
        label_->setObjectName(QStringLiteral("searchFriendsFooterText"));
    }
    // 360 is only a starting width; resizeEvent corrects the height once the real width is known.
    QSize sizeHint() const override { return {360, heightFor(360)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The 40 is the two side margins of 20, and the lower bound of 1 keeps the width valid
        // while the footer is narrower than its margins.
        const int text = label_->heightForWidth(std::max(1, width() - 40));
        label_->setGeometry(20, 10, std::max(1, width() - 40), text);
        // Resizing here brings a second resize event, and the comparison ends the chain. With text
        // 48 high the footer becomes 78; the nested event measures 48 again at the same width,
        // finds 78 and stops.
        if (height() != text + 30) {
            resize(width(), text + 30);
        }
    }

private:
    int heightFor(int width) const { return label_->heightForWidth(std::max(1, width - 40)) + 30; }
    QLabel* label_ = nullptr;
};

} // namespace

// ---- Ids and the typed-key search -----------------------------------------------------------------------

bool SearchIds::take(const QVariantMap& answer) {
    // An answer whose protocol is anything but "mmp", or that names none, is compared with the uvo
    // id.
    const bool kvimAnswer = answer.value(QStringLiteral("protocol")).toString() == QLatin1String("mmp");
    const unsigned id = answer.value(QStringLiteral("opid")).toUInt();
    // Zero stands for no request, so an answer without a readable opid cannot match a slot that
    // was never used. With kvim at 7 and uvo at 0, an "mmp" answer with 7 is taken, while a 7 from
    // the other protocol is refused.
    if (id == 0 || id != (kvimAnswer ? kvim : uvo)) {
        return false;
    }
    (kvimAnswer ? kvimResults : uvoResults) = buddiesOf(answer.value(QStringLiteral("results")));
    // The list of that protocol is replaced, not added to, and the id stays, so a further answer
    // with the same id takes the place of the earlier one.
    return true;
}

// False means the key cannot be searched for. True means only that the key is acceptable: with no
// connected account a valid number or address still returns true with both ids at zero, and the
// results screen turns that into its placeholder.
bool SearchFriendsDatasource::start() {
    // The old ids go first, so even a refused key stops the answers of the previous search from
    // being taken.
    ids = {};
    const QString key = lastSearchKey.trimmed();
    // A key of "abc " has four characters but only three after trimming, so it is refused.
    if (key.size() < kKeyMinLength) {
        return false;
    }
    // Only connected accounts can search; an offline one would leave the screen waiting for ever.
    // UVO's directory takes its members' logins as well as numbers and addresses; KVIM's only the
    // latter two.
    const AccountPtr uvo = connectedAccount(QStringLiteral("uvo"));
    // A login passes only while a UVO account is connected; the same text is refused when KVIM is
    // the only account.
    if (!isUin(key) && !isEmail(key) && !(uvo && isLogin(key))) {
        return false;
    }
    if (uvo) {
        // One account is asked at most: KVIM gets the key only when no UVO account is connected.
        // The returned id is what ties the later answer to this search.
        ids.uvo = uvo->searchMembersByParams({{QStringLiteral("keyword"), key}});
    } else if (const AccountPtr kvim = connectedAccount(QStringLiteral("kvim"))) {
        ids.kvim = kvim->searchMembersByParams({{QStringLiteral("email"), key}});
    }
    return true;
}

// The result tells whether the answer belonged to this search, not whether it found anybody; an
// empty answer also returns true and leaves the table as it was.
bool SearchFriendsDatasource::onSearchArrived(const QVariantMap& answer) {
    if (!ids.take(answer)) {
        return false;
    }
    const QList<BuddyPtr> merged = mergeSearchResults(ids.kvimResults, ids.uvoResults);
    if (merged.isEmpty()) {
        logEvent(QStringLiteral("SearchResult"), QStringLiteral("EmptyResult"));
        return true;
    }
    // The table is made in loadView, while the screen listens for answers from its constructor on,
    // so there may be none yet.
    if (people) {
        people->setBuddies(merged);
    }
    return true;
}

void SearchFriendsDatasource::clear() {
    lastSearchKey.clear();
    if (people) {
        people->setBuddies({});
    }
}

// ---- Results --------------------------------------------------------------------------------------------

SearchResultsViewController::SearchResultsViewController(const QVariantMap& params) : params_(params) {
    setObjectName(QStringLiteral("searchResults"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("_search_results_title")));
    people_ = new FoundPeopleTable(this, FoundPeopleTable::Opens::Card, QStringLiteral("_search_add"));
    people_->setDetailLine(true);
    // The step reported by the table becomes part of the event name: step 2 is logged as
    // "AddButton2".
    people_->onAddTap = [](int step) {
        logEvent(QStringLiteral("SearchResult"), QStringLiteral("AddButton%1").arg(step));
    };
    // Answers are taken from the start: one that comes while a card covers this screen still ends the
    // search.
    platform::NotificationCenter::instance().observe(
        kNotifySearchResultsArrived, this, [this](const platform::Notification& n) { onAnswer(n.userInfo); });
}

SearchResultsViewController::~SearchResultsViewController() = default;

void SearchResultsViewController::setSimpleSearch(bool simple) {
    // The flag changes the title only. It is kept because loadView sets the title again and must
    // arrive at the same one when this was called before the view was loaded.
    simple_ = simple;
    setNavbarTitle(
        loc(simple ? QStringLiteral("_search_email_title") : QStringLiteral("_search_results_title")));
}

void SearchResultsViewController::loadView() {
    setStyleSheet(QStringLiteral("#searchResults { background: rgb(242,242,242); }"));
    setAttribute(Qt::WA_StyledBackground);
    setNavbarTitle(
        loc(simple_ ? QStringLiteral("_search_email_title") : QStringLiteral("_search_results_title")));
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("searchResultsTable"));
    table_->setSectionHeaderHeight(0);
    table_->setSectionFooterHeight(0);
    people_->attach(table_);
    // The banner is built only while an answer is awaited; once showPlaceholder has ended the
    // search there is nothing to announce.
    if (searching_) {
        banner_ = new KVConnectionStatusView(this, true);
        banner_->setObjectName(QStringLiteral("searchBanner"));
        banner_->setSearchInProgress(true);
        banner_->setStatusText(loc(QStringLiteral("_search_in_progress")));
        banner_->raise();
    }
    relayout();
}

void SearchResultsViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    relayout();
}

void SearchResultsViewController::relayout() {
    // Answers and resizes can come before loadView has made the table.
    if (!table_) {
        return;
    }
    // The banner takes a strip at the top and the table the rest. When banner_ is null the table
    // starts at 0, so whoever removes the banner has to lay out again to close the gap.
    const int top = banner_ ? KVConnectionStatusView::kBackgroundHeight : 0;
    if (banner_) {
        banner_->setGeometry(0, 0, width(), top);
    }
    table_->setGeometry(0, top, width(), std::max(0, height() - top));
    if (empty_) {
        // The placeholder covers exactly the table's area, so it stays below a banner.
        empty_->setGeometry(table_->geometry());
    }
}

void SearchResultsViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    // This runs again each time the screen comes back, for instance from a person's card; the flag
    // keeps the request from being sent a second time.
    if (!started_) {
        started_ = true;
        startSearch();
    }
}

void SearchResultsViewController::startSearch() {
    // Empty parameters mark a typed-key search, which was already sent by the search screen. There
    // is nothing to send here, only the ids to wait for, so these must be set before the screen
    // first appears.
    if (params_.isEmpty()) {
        if (ids_.kvim == 0 && ids_.uvo == 0) {
            // The typed key went nowhere: no account could search.
            showPlaceholder(QStringLiteral("_search_case_message"));
        }
        return;
    }
    // Connected accounts only, KVIM first: an account that is not connected never answers.
    if (const AccountPtr kvim = connectedAccount(QStringLiteral("kvim"))) {
        // The id has to be kept, since onAnswer drops an answer that matches neither id. The
        // second account is not asked when the first is connected, so its id stays zero.
        ids_.kvim = kvim->searchMembersByParams(params_);
    } else if (const AccountPtr uvo = connectedAccount(QStringLiteral("uvo"))) {
        ids_.uvo = uvo->searchMembersByParams(params_);
    } else {
        showPlaceholder(QStringLiteral("_search_case_message"));
    }
}

void SearchResultsViewController::onAnswer(const QVariantMap& info) {
    // The notification reaches all its observers, so answers to other searches arrive here too and
    // are ignored.
    if (!ids_.take(info)) {
        return;
    }
    // The merge works on both stored lists and not just on the one that has arrived, so an answer
    // from one protocol does not push out the people found by the other.
    const QList<BuddyPtr> shown = mergeSearchResults(ids_.kvimResults, ids_.uvoResults);
    people_->setBuddies(shown);
    if (banner_) {
        // The banner is deleted later, from the event loop, but the pointer is cleared now so that
        // the relayout below already gives its strip to the table.
        banner_->deleteLater();
        banner_ = nullptr;
    }
    relayout();
    if (shown.isEmpty()) {
        logEvent(QStringLiteral("SearchResult"), QStringLiteral("EmptyResult"));
        showPlaceholder(QStringLiteral("_search_user_not_found"));
    } else if (empty_) {
        // A placeholder left from an earlier empty answer would otherwise go on covering the
        // people now in the table.
        empty_->hide();
    }
}

void SearchResultsViewController::showPlaceholder(const QString& key) {
    // Showing the placeholder also ends the search: the flag keeps loadView from building a banner
    // afterwards, and one that exists is removed.
    searching_ = false;
    if (banner_) {
        banner_->deleteLater();
        banner_ = nullptr;
    }
    // One view serves both messages, that no account could search and that nobody was found; it is
    // built on first use and later only gets another text.
    if (!empty_) {
        empty_ = new uikit::EmptyPlaceholderView(this);
        empty_->setObjectName(QStringLiteral("searchNotFound"));
        empty_->setContentInUpperSide(true);
        empty_->setButtonHidden(true);
        empty_->setFrameAlreadySet(true);
        empty_->setStyleSheet(QStringLiteral("background: rgb(242,242,242);"));
    }
    empty_->setText(loc(key));
    empty_->show();
    // The table is a sibling of the placeholder and fills the same area, so the placeholder has to
    // be put on top of it.
    empty_->raise();
    relayout();
}

// ---- Authorization requests -----------------------------------------------------------------------------

QList<BuddyPtr> AuthRequestsViewController::pendingBuddies() {
    QList<BuddyPtr> out;
    // Without a manager there are no requests, which also leaves the request rows out of the
    // search screen.
    if (!ProfilesManager::exists()) {
        return out;
    }
    for (const BuddyPtr& b : ProfilesManager::shared()->authRequestPendingBuddies()) {
        // The manager's list is checked again here: null entries and buddies whose request is no
        // longer pending are left out. The list, the badge and the choice of rows all depend on
        // this one filter.
        if (b && b->authRequestPending()) {
            out << b;
        }
    }
    return out;
}

void AuthRequestsViewController::removeRequest(const BuddyPtr& buddy) {
    if (!buddy) {
        return;
    }
    {
        // The inner block lets go of the contact before the notification is posted, because
        // observers respond by reading the pending buddies again. A contact that cannot be reached
        // ends the call with no flag changed and nothing posted.
        IMContactHandle handle = buddy->cim();
        IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
        if (!c) {
            return;
        }
        c->removeFlags(ContactFlags::AddedUser);
        c->removeFlags(ContactFlags::AuthRequest);
    }
    platform::NotificationCenter::instance().post(kNotifyAuthRequestRemoved);
}

AuthRequestsViewController::AuthRequestsViewController() {
    setObjectName(QStringLiteral("authRequests"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("_auth_requests_title")));
    people_ = new FoundPeopleTable(this, FoundPeopleTable::Opens::Chat, QStringLiteral("Add"));
    // Nothing is taken out of the table here. removeRequest posts kNotifyAuthRequestRemoved, and
    // the observer below reloads the list from the buddies' new state.
    people_->onDelete = [](const BuddyPtr& buddy) { removeRequest(buddy); };
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    for (const QString& name :
         {kNotifyAuthRequestReceived, kNotifyAuthRequestAccepted, kNotifyAuthRequestRemoved}) {
        center.observe(name, this, [this](const platform::Notification&) { reloadAuthList(); });
    }
}

AuthRequestsViewController::~AuthRequestsViewController() = default;

void AuthRequestsViewController::loadView() {
    setNavbarTitle(loc(QStringLiteral("_auth_requests_title")));
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("authRequestsTable"));
    people_->attach(table_);
    auto* empty = new uikit::EmptyPlaceholderView;
    empty->setObjectName(QStringLiteral("authRequestsEmpty"));
    empty->setText(loc(QStringLiteral("_auth_requests_empty")));
    empty->setButtonHidden(true);
    empty->setContentInUpperSide(true);
    table_->setEmptyPlaceholder(empty);
    table_->setGeometry(rect());
    // Requests may have been there before this screen, and no notification will come for those, so
    // the first filling is done by hand.
    reloadAuthList();
}

void AuthRequestsViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    if (table_) {
        table_->setGeometry(rect());
    }
}

void AuthRequestsViewController::reloadAuthList() {
    people_->setBuddies(pendingBuddies());
}

// ---- Search screen --------------------------------------------------------------------------------------

void SearchFriendsViewController::showWithNavigationController(platform::ui::NavigationStack* stack) {
    if (!stack) {
        return;
    }
    // One connected account of either kind is enough. With none the user gets a message and the
    // screen is not opened, since no search could be sent.
    if (connectedAccount(QStringLiteral("kvim")) || connectedAccount(QStringLiteral("uvo"))) {
        stack->push(new SearchFriendsViewController, true);
        return;
    }
    platform::ui::AlertView::showMessage(loc(QStringLiteral("_search_case_message")), QString(),
                                         loc(QStringLiteral("OK")));
}

int SearchFriendsViewController::authRequestsCount() {
    return int(AuthRequestsViewController::pendingBuddies().size());
}

SearchFriendsViewController::SearchFriendsViewController() {
    setObjectName(QStringLiteral("searchFriends"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("_search_friends_title")));
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    // Each of these can change the number of pending requests, and with it the badge and the
    // number of sections.
    for (const QString& name :
         {kNotifyAuthRequestReceived, kNotifyAuthRequestAccepted, kNotifyAuthRequestRemoved}) {
        center.observe(name, this, [this](const platform::Notification&) { reloadWhenShown(); });
    }
    center.observe(kNotifySearchResultsArrived, this,
                   [this](const platform::Notification& n) { source_.onSearchArrived(n.userInfo); });
}

SearchFriendsViewController::~SearchFriendsViewController() {
    // Both pickers are made without a parent and are shared by successive cells, so the screen
    // deletes them itself.
    delete sexPicker_;
    delete agePicker_;
}

void SearchFriendsViewController::loadView() {
    setStyleSheet(QStringLiteral("#searchFriends { background: rgb(242,242,242); }"));
    setAttribute(Qt::WA_StyledBackground);
    setNavbarTitle(loc(QStringLiteral("_search_friends_title")));
    table_ = makeGroupedTable(this, QStringLiteral("searchFriendsTable"), this, this);
    // The field heads the table and scrolls with it.
    auto* barHolder = new QWidget;
    barHolder->setObjectName(QStringLiteral("searchFriendsBarHolder"));
    // The 20 is the layout's top margin; the bottom margin is 0, so the bar keeps its full height.
    barHolder->setFixedHeight(platform::ui::SearchBar::kHeight + 20);
    auto* barLayout = new QHBoxLayout(barHolder);
    barLayout->setContentsMargins(20, 20, 20, 0);
    bar_ = new platform::ui::SearchBar;
    barLayout->addWidget(bar_);
    table_->setTableHeaderWidget(barHolder);
    table_->setTableFooterWidget(new SearchFooterView(loc(QStringLiteral("_search_footer_text"))));
    bar_->setObjectName(QStringLiteral("searchFriendsBar"));
    bar_->setPlaceholder(loc(QStringLiteral("_search_uin_placeholder")));
    bar_->field()->setAccessibleName(loc(QStringLiteral("_search_uin_placeholder")));
    bar_->field()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    connect(bar_, &platform::ui::SearchBar::textChanged, this,
            [this](const QString& text) { source_.lastSearchKey = text; });
    connect(bar_, &platform::ui::SearchBar::submitted, this, [this] { onSearchKey(); });
    // Typing only dims the screen: the search starts on the Search key, on the results screen.
    search_ = new platform::ui::SearchController(bar_, this);
    search_->setKeepsCoverWhileTyping(true);
    search_->resultsTable()->setObjectName(QStringLiteral("searchFriendsOverlayTable"));
    source_.people = new FoundPeopleTable(this, FoundPeopleTable::Opens::Card, QStringLiteral("Add"));
    source_.people->attach(search_->resultsTable());
    connect(search_, &platform::ui::SearchController::activeChanged, this, [this](bool active) {
        if (active) {
            // A row left selected, such as that of an open picker, would still look selected under
            // the cover.
            if (const auto row = table_->selectedRow()) {
                table_->deselectRow(*row, true);
            }
            logEvent(QStringLiteral("Search"), QStringLiteral("KeyboardSearchClick"));
        } else {
            // Closing the search forgets the key and empties the overlay, so the next search
            // starts blank. onSearchKey therefore passes the ids on before it closes the search.
            source_.clear();
            logEvent(QStringLiteral("Search"), QStringLiteral("EditField"));
        }
        // Called in both directions: opening holds back table reloads, and closing carries out one
        // that was held back.
        setInSearch(active);
    });
    // Tab out of the bar onto the rows under the cover ends the search, as a tap on the cover does.
    // Focus given back to the table itself, as when the window is activated again, does not.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (inSearch_ && now && now != table_ && table_->isAncestorOf(now) && !bar_->isAncestorOf(now)) {
            search_->setActive(false);
        }
    });

    sexPicker_ = new uikit::KVPickerView;
    sexPicker_->setObjectName(QStringLiteral("sexPicker"));
    sexPicker_->pickerView()->setAccessibleName(loc(QStringLiteral("_search_sex")));
    // The items are added in the order of kSexKeys, so that the picker's row can be used directly
    // as sex_.
    for (const QString& key : kSexKeys) {
        sexPicker_->pickerView()->addItem(loc(key));
    }
    sexPicker_->pickerView()->setCurrentRow(0);
    connect(sexPicker_, &uikit::KVPickerView::doneSelected, this, [this] { onSexDone(); });
    connect(sexPicker_, &uikit::KVPickerView::cancelSelected, this, [this] { closePickers(); });

    agePicker_ = makeAgeRangePanel(kMinAge, kMaxAge, &ageFrom_, &ageTo_);
    connect(agePicker_, &platform::ui::PickerPanel::done, this, [this] { onAgeDone(); });
    connect(agePicker_, &platform::ui::PickerPanel::cancelled, this, [this] { closePickers(); });
    table_->reloadData();
}

void SearchFriendsViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    if (table_) {
        // The reload on the next line settles any reload that was put off while the screen was
        // hidden.
        reloadStopped_ = false;
        table_->reloadData();
        // The reload made the rows anew. Coming back from another screen, focus would otherwise go to
        // the first new row that takes it, and a picker row opens its picker when focused.
        if (!focusWidget()) {
            table_->setFocus(Qt::OtherFocusReason);
        }
    }
}

void SearchFriendsViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    if (table_) {
        // Hint texts wrap to the table's width, so their row heights have to be measured again
        // when it changes.
        table_->reloadData();
    }
}

void SearchFriendsViewController::reloadWhenShown() {
    if (!table_) {
        return;
    }
    // While hidden or in search the rows stay put; the reload is owed until the screen shows again
    // or the search ends.
    if (!isAppeared() || inSearch_) {
        // Several notifications in this state are settled by a single reload later, in
        // viewWillAppear or setInSearch.
        reloadStopped_ = true;
        return;
    }
    table_->reloadData();
}

void SearchFriendsViewController::setInSearch(bool inSearch) {
    inSearch_ = inSearch;
    // A search that ends while the screen is hidden leaves the flag set, and viewWillAppear does
    // the reload instead.
    if (reloadStopped_ && !inSearch_ && isAppeared() && table_) {
        reloadStopped_ = false;
        table_->reloadData();
    }
}

SearchFriendsViewController::Row SearchFriendsViewController::rowOfSection(int section) const {
    // Without pending requests the first two rows are left out.
    static const Row withRequests[] = {Row::SearchHint,    Row::Requests,     Row::RequestsHint,
                                       Row::OnlineHeading, Row::Sex,          Row::Age,
                                       Row::Find,          Row::ExtraHeading, Row::Questionnaire};
    // The rows left out are Requests and RequestsHint, at places 1 and 2; the search hint stays at
    // 0. Without requests, section 1 becomes 3, the online heading, and section 6 becomes 8, the
    // questionnaire.
    const int logical = authRequestsCount() > 0 ? section : (section == 0 ? 0 : section + 2);
    // The clamp keeps a section number outside the table from reading past the array. Its upper
    // bound must follow the number of entries.
    return withRequests[std::clamp(logical, 0, 8)];
}

int SearchFriendsViewController::numberOfSections(platform::ui::TableView&) const {
    const int all = 9;
    // This has to use the same condition as rowOfSection: nine sections with requests, seven
    // without. Otherwise the last rows would be missing or repeated.
    return authRequestsCount() > 0 ? all : all - 2;
}

int SearchFriendsViewController::numberOfRows(platform::ui::TableView&, int) const {
    // Each row is a section of its own, which lets heightForHeader and viewForHeader choose the
    // gap or line above each one.
    return 1;
}

QString SearchFriendsViewController::ageText() const {
    return QStringLiteral("%1-%2").arg(ageMin_).arg(ageMax_);
}

QWidget* SearchFriendsViewController::hintView(const QString& key, bool bold) const {
    auto* holder = new QWidget;
    auto* label = hintLabel(loc(key), bold, holder);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(20, 4, 20, 4);
    layout->addWidget(label);
    return holder;
}

int SearchFriendsViewController::heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    // Text is measured in a width 60 less than the table's, so 360 gives 300, and never less than
    // 100, even when the table has no useful width yet.
    const int width = std::max(100, table.width() - 60);
    auto textHeight = [width](const QString& key, int px) {
        QFont font;
        font.setPixelSize(px);
        return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, loc(key)).height();
    };
    switch (rowOfSection(index.section)) {
    case Row::RequestsHint:
        // The 20 covers the margins of 4 above and below that hintView sets, and leaves 12 spare.
        return textHeight(QStringLiteral("_search_auth_text"), 13) + 20;
    case Row::SearchHint:
        return textHeight(QStringLiteral("_search_friends_header"), 13) + 20;
    case Row::OnlineHeading:
        return 30;
    case Row::Find:
        // The 90 makes room for the button, at least 60 high, and for the space around the text
        // below it.
        return textHeight(QStringLiteral("_search_find_text"), 13) + 90;
    case Row::ExtraHeading:
        return 40;
    default:
        return kRowHeight;
    }
}

int SearchFriendsViewController::heightForHeader(platform::ui::TableView&, int section) {
    switch (rowOfSection(section)) {
    case Row::OnlineHeading:
    case Row::ExtraHeading:
        // Must agree with the height of the line made in viewForHeader; the other sections have an
        // empty gap of 9.
        return 2;
    default:
        return 9;
    }
}

QWidget* SearchFriendsViewController::viewForHeader(platform::ui::TableView&, int section) {
    const Row row = rowOfSection(section);
    if (row == Row::OnlineHeading || row == Row::ExtraHeading) {
        auto* line = new QWidget;
        line->setFixedHeight(2);
        line->setStyleSheet(QStringLiteral("background: rgb(221,221,221);"));
        return line;
    }
    return nullptr;
}

platform::ui::TableCell* SearchFriendsViewController::cellForRow(platform::ui::TableView& table,
                                                                 platform::ui::IndexPath index) {
    const Row row = rowOfSection(index.section);
    // The base for rows that are not to look like rows: transparent, with no separator and no
    // selection. Hints, headings and the button go into such cells.
    auto plain = [](const QString& name) {
        auto* cell = new platform::ui::TableCell(platform::ui::CellStyle::Default);
        cell->setObjectName(name);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        cell->setBackgroundColor(Qt::transparent);
        cell->setSeparatorVisible(false);
        return cell;
    };
    auto withView = [](platform::ui::TableCell* cell, QWidget* view) {
        auto* layout = new QHBoxLayout(cell->contentView());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        return cell;
    };
    switch (row) {
    case Row::Requests: {
        auto* cell = new platform::ui::TableCell(platform::ui::CellStyle::Value1);
        cell->setObjectName(QStringLiteral("authRequestsRow"));
        cell->setBackgroundColor(Qt::white);
        cell->textLabel()->setText(loc(QStringLiteral("_search_auth_requests")));
        // The badge is computed when the cell is built, so a new count appears only after a
        // reload.
        auto* count = new QLabel(uikit::AppearanceManager::badgeTitleForNumber(authRequestsCount()));
        count->setObjectName(QStringLiteral("authRequestsCount"));
        count->setAlignment(Qt::AlignCenter);
        count->setMinimumSize(26, 26);
        count->setStyleSheet(
            QStringLiteral("color: white; font-weight: bold; font-size: 16px; background: rgb(214,52,42);"
                           " border-radius: 13px; padding: 0 6px;"));
        cell->setAccessoryWidget(count);
        cell->setAccessibleName(loc(QStringLiteral("_search_auth_requests")) + u' ' + count->text());
        return cell;
    }
    case Row::RequestsHint:
        return withView(plain(QStringLiteral("authRequestsHint")),
                        hintView(QStringLiteral("_search_auth_text"), false));
    case Row::SearchHint:
        return withView(plain(QStringLiteral("searchHint")),
                        hintView(QStringLiteral("_search_friends_header"), false));
    case Row::OnlineHeading:
        return withView(plain(QStringLiteral("onlineHeading")),
                        hintView(QStringLiteral("_search_who_is_online"), true));
    case Row::ExtraHeading:
        return withView(plain(QStringLiteral("extraHeading")),
                        hintView(QStringLiteral("_search_find_extra"), true));
    case Row::Sex: {
        auto* cell = new uikit::KVSearchPickerCell;
        cell->setObjectName(QStringLiteral("sexRow"));
        cell->label()->setText(loc(QStringLiteral("_search_sex")));
        // "Any" reads as the prompt it is, in the empty value's colour.
        const QString sex = sex_ < 0 ? loc(QStringLiteral("_search_sex_empty")) : loc(kSexKeys[sex_]);
        // The texts are compared, not the index, so the empty colour appears whenever the shown
        // value reads the same as the prompt in the current language.
        cell->setValueText(sex, sex == loc(QStringLiteral("_search_sex_empty")));
        // A reload makes a new cell, but the picker is the same object each time and is attached
        // again here.
        cell->setInputView(sexPicker_);
        cell->setAccessibleName(loc(QStringLiteral("_search_sex")));
        // Remembers the newest cell, the one didSelectRow opens the picker through and
        // closePickers closes it through.
        sexCell_ = cell;
        return cell;
    }
    case Row::Age: {
        auto* cell = new uikit::KVSearchPickerCell;
        cell->setObjectName(QStringLiteral("ageRow"));
        cell->label()->setText(loc(QStringLiteral("_search_age")));
        cell->setValueText(ageText(), false);
        cell->setInputView(agePicker_);
        cell->setAccessibleName(loc(QStringLiteral("_search_age")));
        ageCell_ = cell;
        return cell;
    }
    case Row::Find: {
        auto* cell = plain(QStringLiteral("findRow"));
        auto* holder = new QWidget;
        auto* button = uikit::kvButtonWithCommonAttributesWithFrame({}, 276, holder);
        button->setObjectName(QStringLiteral("searchFindButton"));
        button->setText(loc(QStringLiteral("_search_find_button")));
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QAbstractButton::clicked, this, &SearchFriendsViewController::onFind);
        auto* hint = hintLabel(loc(QStringLiteral("_search_find_text")), false, holder);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button);
        button->setMinimumHeight(60);
        layout->addWidget(hint);
        layout->addStretch();
        Q_UNUSED(table);
        return withView(cell, holder);
    }
    case Row::Questionnaire: {
        auto* cell = new platform::ui::TableCell(platform::ui::CellStyle::Default);
        cell->setObjectName(QStringLiteral("questionnaireRow"));
        cell->setBackgroundColor(Qt::white);
        cell->textLabel()->setText(loc(QStringLiteral("_search_by_anketa")));
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        return cell;
    }
    }
    return plain(QString());
}

void SearchFriendsViewController::didSelectRow(platform::ui::TableView& table,
                                               platform::ui::IndexPath index) {
    switch (rowOfSection(index.section)) {
    case Row::Requests:
        table.deselectRow(index, true);
        if (navigationStack()) {
            navigationStack()->push(new AuthRequestsViewController, true);
        }
        break;
    case Row::Age:
        // Shows the confirmed range before the picker opens, dropping choices left by a cancelled
        // one. A range of 20 to 30 selects rows 3 and 13.
        ageFrom_->setCurrentRow(ageMin_ - kMinAge);
        ageTo_->setCurrentRow(ageMax_ - kMinAge);
        if (ageCell_) {
            ageCell_->becomeFirstResponder();
        }
        break;
    case Row::Sex:
        // The sex and age rows are not deselected here, unlike the others, so they stay selected
        // while the picker is open.
        if (sexCell_) {
            sexCell_->becomeFirstResponder();
        }
        break;
    case Row::Questionnaire:
        table.deselectRow(index, true);
        if (navigationStack()) {
            navigationStack()->push(new SearchByAnketaViewController, true);
            logEvent(QStringLiteral("Search"), QStringLiteral("SearchByProfileClick"));
        }
        break;
    default:
        table.deselectRow(index, false);
        break;
    }
}

void SearchFriendsViewController::willDisplayCell(platform::ui::TableView&, platform::ui::TableCell* cell,
                                                  platform::ui::IndexPath index) {
    // The hints stand on the screen's background, outside the rows' frames.
    switch (rowOfSection(index.section)) {
    case Row::RequestsHint:
    case Row::SearchHint:
    case Row::OnlineHeading:
    case Row::ExtraHeading:
    case Row::Find:
        // Without this the table would frame these single-row sections like the form rows.
        cell->setGroupPosition(platform::ui::TableCell::GroupPosition::None);
        break;
    default:
        break;
    }
}

void SearchFriendsViewController::onAgeDone() {
    // A list with no current row reports -1, which is raised to row 0, so the age falls back to
    // 17.
    const int a = std::max(0, ageFrom_->currentRow()) + kMinAge;
    const int b = std::max(0, ageTo_->currentRow()) + kMinAge;
    // The two lists are set independently and may be crossed: from 40 and to 25 becomes 25-40. The
    // rest of the screen can rely on ageMin_ not exceeding ageMax_.
    ageMin_ = std::min(a, b);
    ageMax_ = std::max(a, b);
    logEvent(QStringLiteral("Search"), QStringLiteral("AgeChoose"),
             {{QStringLiteral("Low"), ageMin_}, {QStringLiteral("High"), ageMax_}});
    closePickers();
}

void SearchFriendsViewController::onSexDone() {
    // With nothing selected the picker gives -1, which becomes 0, the entry for any sex.
    sex_ = std::clamp(sexPicker_->pickerView()->currentRow(), 0, 2);
    logEvent(QStringLiteral("Search"), QStringLiteral("SexChoose"),
             {{QStringLiteral("Sex"), kSexKeys[sex_]}});
    closePickers();
}

void SearchFriendsViewController::closePickers() {
    // Cancel comes straight here. The chosen values are written only by the two Done handlers, so
    // the rows keep what they had.
    for (uikit::KVSearchPickerCell* cell : {sexCell_.data(), ageCell_.data()}) {
        if (cell) {
            cell->resignFirstResponder();
        }
    }
    if (table_) {
        // The reload builds the cells again, which is how a newly confirmed sex or age reaches its
        // row. It comes after the cells have given up focus, because it replaces them.
        table_->reloadData();
    }
}

void SearchFriendsViewController::onFind() {
    // A sex not yet chosen is negative and is sent as 0, the same as any. The parameters are never
    // empty here, so the results screen knows it must send the search itself.
    const QVariantMap params{{QStringLiteral("gender"), std::max(0, sex_)},
                             {QStringLiteral("sinceAge"), ageMin_},
                             {QStringLiteral("untilAge"), ageMax_},
                             {QStringLiteral("online"), true}};
    showResults(params);
}

SearchResultsViewController* SearchFriendsViewController::showResults(const QVariantMap& params) {
    // Checked before the screen is created, so nothing is left without an owner when there is no
    // stack.
    if (!navigationStack()) {
        return nullptr;
    }
    auto* results = new SearchResultsViewController(params);
    navigationStack()->push(results, true);
    return results;
}

bool SearchFriendsViewController::onSearchKey() {
    // The key is read from the bar once more, so the search uses exactly the text on display.
    source_.lastSearchKey = bar_ ? bar_->text() : source_.lastSearchKey;
    if (!source_.start()) {
        // A refusal: the search stays open for the user to go on typing.
        const bool logins = connectedAccount(QStringLiteral("uvo")) != nullptr;
        platform::ui::AlertView::showMessage(
            loc(logins ? QStringLiteral("_search_uin_login_or_email_error_message")
                       : QStringLiteral("_search_uin_or_email_error_message")),
            loc(QStringLiteral("_search_uin_or_email_error_title")), loc(QStringLiteral("Continue")));
        return false;
    }
    // The request is already on its way at this point, so the call still counts as a success
    // although no results screen is opened.
    if (!navigationStack()) {
        return true;
    }
    auto* results = new SearchResultsViewController;
    results->setSimpleSearch(true);
    // The ids must be in place before the push: when the screen appears with no parameters and
    // both ids at zero, it shows that no account could search.
    results->setIds(source_.ids);
    navigationStack()->push(results, true);
    // The search has been handed over: the search display closes as its Cancel would.
    if (search_) {
        search_->setActive(false);
    }
    return true;
}

} // namespace profiles
