/*
 * Lists users in a table and lets one of them at a time be added back, or a request be dropped.
 * addBtnClicked() opens a wait: it stores the uid, shows an alert, starts a timer, observes list
 * changes and then calls the app's handler. An answer, the timeout or the destructor ends that
 * wait through finishAddBuddyWaiting(). A confirmed uid leaves the stored requests and enters
 * added_, from which cellForRow() picks the look of a row. The add handler and the card factory
 * are shared by all instances and have to be set before they have an effect.
 */
#include "Classes/contactlist/addedyou/addedyouviewcontroller.h"

#include "Classes/contactlist/cells/buddyimageview.h"
#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QMutex>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>

namespace {
AddedYouViewController::AddHandler& addHandler() {
    // Built on first use and empty until setAddHandler() runs, so callers test it before calling
    // it.
    static AddedYouViewController::AddHandler handler;
    return handler;
}
std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)>& cardFactory() {
    static std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory;
    return factory;
}
// The pending requests are also appended to by the web IM account's delegate: one lock for both.
QMutex& authRequestsLock() {
    static QMutex lock;
    return lock;
}
const QString kCellIdentifier = QStringLiteral("AddedYouCustomCellIdentifier");
} // namespace

void AddedYouViewController::setAddHandler(AddHandler handler) {
    addHandler() = std::move(handler);
}

void AddedYouViewController::setCardFactory(
    std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> f) {
    cardFactory() = std::move(f);
}

// ---------------------------------------------------------------------------------------------------

AddedYouCell::AddedYouCell(const QString& reuseIdentifier)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier) {
    avatar_ = new BuddyImageView(contentView());
    avatar_->setCorneredRadius(5);
    name_ = new ElidingLabel(contentView());
    lastName_ = new ElidingLabel(contentView());
    success_ = new QLabel(uikit::loc(QStringLiteral("Successfully added")), contentView());
    add_ = new QPushButton(uikit::loc(QStringLiteral("Add")), contentView());
    notNow_ = new QPushButton(uikit::loc(QStringLiteral("Don't add")), contentView());
    add_->setObjectName(QStringLiteral("addedYouAdd"));
    notNow_->setObjectName(QStringLiteral("addedYouNotNow"));
    QFont bold = name_->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    name_->setFont(bold);
    QFont plain = lastName_->font();
    plain.setPixelSize(16);
    lastName_->setFont(plain);
    // Names come from other users; as plain text, markup in them is shown letter by letter and not
    // interpreted.
    for (QLabel* l : {static_cast<QLabel*>(name_), static_cast<QLabel*>(lastName_), success_})
        l->setTextFormat(Qt::PlainText);
    success_->hide();
    setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
}

// The buttons and the success text share one place in the row, so exactly one of the two is shown.
// Called for each filled row, since a reused cell still has the state of its former user.
void AddedYouCell::setAdded(bool added) {
    add_->setVisible(!added);
    notNow_->setVisible(!added);
    success_->setVisible(added);
}

void AddedYouCell::layoutContent() {
    const int W = contentView()->width();
    avatar_->setGeometry(10, 10, 40, 40);
    const int L = 60, R = W - 5;
    const int A = R - L;
    const int f = name_->fontMetrics().horizontalAdvance(name_->text()) + 1;
    const int g = lastName_->fontMetrics().horizontalAdvance(lastName_->text()) + 1;
    if (lastName_->text().isEmpty()) {
        lastName_->hide();
        name_->setGeometry(L, 8, A, 22);
    } else {
        // When both names do not fit, the first gets at most two thirds of the space and the last
        // gets the rest. With W = 320, A is 255; names 200 and 120 wide need 326, so the first
        // gets min(166, 200) = 166 and the last starts at 232 with 83 left. A first name only 50
        // wide keeps its 50.
        const int first = A < f + g + 6 ? std::min((A - 6) * 2 / 3, f) : f;
        name_->setGeometry(L, 8, std::max(0, first), 22);
        lastName_->setGeometry(L + first + 6, 8, std::max(0, R - (L + first + 6)), 22);
        lastName_->show();
    }
    // Both buttons take the wider one's width, so that they match in any language.
    const int buttonW = std::max(add_->sizeHint().width(), notNow_->sizeHint().width());
    add_->setGeometry(L, 40, buttonW, 32);
    notNow_->setGeometry(L + buttonW + 10, 40, buttonW, 32);
    success_->setGeometry(L, 40, std::max(0, A), 32);
}

// ---------------------------------------------------------------------------------------------------

AddedYouViewController::AddedYouViewController(const QList<std::shared_ptr<Buddy>>& buddies)
    : buddies_(buddies) {
    setObjectName(QStringLiteral("addedYou"));
    timeout_.setSingleShot(true);
    // A timeout closes the alert and shows no failure message; the row keeps its buttons and can
    // be tried again.
    connect(&timeout_, &QTimer::timeout, this, [this] { finishAddBuddyWaiting(true); });
}

AddedYouViewController::~AddedYouViewController() {
    // Both observers capture this screen, so they have to go before it does. The alert is closed
    // without animation for the same reason.
    platform::NotificationCenter::instance().removeObserver(this);
    stopObservingAnswer();
    finishAddBuddyWaiting(false);
}

void AddedYouViewController::loadView() {
    setTitle(uikit::loc(QStringLiteral("Added You")));
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("addedYouTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    platform::NotificationCenter::instance().observe(
        kMemberDirForIdsNotification, this, [this](const platform::Notification&) { table_->reloadData(); });
}

void AddedYouViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (table_)
        table_->setGeometry(rect());
}

platform::ui::TableCell* AddedYouViewController::cellForRow(platform::ui::TableView& table,
                                                            platform::ui::IndexPath index) {
    auto* cell = qobject_cast<AddedYouCell*>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) {
        cell = new AddedYouCell(kCellIdentifier);
        // Connected once, when the cell is made, because cells are reused. The row is looked up at
        // the click: a number captured here would be wrong after reuse or after a row above was
        // removed.
        connect(cell->addButton(), &QPushButton::clicked, this, [this, cell] {
            if (auto index = table_->indexPathForCell(cell))
                addBtnClicked(index->row);
        });
        connect(cell->notNowButton(), &QPushButton::clicked, this, [this, cell] {
            if (auto index = table_->indexPathForCell(cell))
                notNowBtnClicked(index->row);
        });
    }
    // value() gives null for a row out of range, where operator[] would not be allowed.
    const std::shared_ptr<Buddy> buddy = buddies_.value(index.row);
    if (!buddy)
        return cell;
    const Buddy::PresentationName name = buddy->getPresentationName();
    cell->nameLabel()->setText(name.first);
    cell->lastNameLabel()->setText(name.last);
    cell->avatar()->setBuddy(buddy);
    cell->setAdded(added_.contains(buddy->uid()));
    return cell;
}

void AddedYouViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    const std::shared_ptr<Buddy> buddy = buddies_.value(index.row);
    // Tested before the factory is called, so that no card is made that could not be pushed.
    if (!buddy || !cardFactory() || !navigationStack())
        return;
    if (platform::ui::Screen* card = cardFactory()(buddy))
        navigationStack()->push(card, true);
}

void AddedYouViewController::addBtnClicked(int row) {
    const std::shared_ptr<Buddy> buddy = buddies_.value(row);
    // One wait at a time: there is a single waitingUid_, alert and timer, and the answer is
    // matched against that uid alone.
    if (!buddy || !waitingUid_.isEmpty())
        return;
    waitingUid_ = buddy->uid();
    alert_ =
        new platform::ui::AlertView(uikit::loc(QStringLiteral("Adding %1...")).arg(buddy->displayName()), {});
    alert_->setShowsSpinner(true);
    alert_->show(window() ? qobject_cast<platform::ui::Window*>(window()) : nullptr);
    timeout_.start(kAddTimeoutMs);
    // Observed before the handler is called, so that an answer posted from inside it is not
    // missed. answerContext_ stands as the observer instead of this, which lets the answer be
    // dropped while the member directory observer of loadView() stays.
    platform::NotificationCenter::instance().observe(
        kWimBuddyListModifiedNotification, &answerContext_,
        [this](const platform::Notification& n) { onBuddyAddedResponse(n.userInfo); });
    if (addHandler())
        addHandler()(waitingUid_, buddy->displayName(), QStringLiteral("General"));
}

void AddedYouViewController::onBuddyAddedResponse(const QVariantMap& userInfo) {
    const QVariantMap response = userInfo.value(QStringLiteral("response")).toMap();
    const QVariantList results =
        response.value(QStringLiteral("data")).toMap().value(QStringLiteral("results")).toList();
    const QVariantMap result = results.size() == 1 ? results.first().toMap() : QVariantMap();
    // The default of -1 keeps a missing code from turning into 0, which counts as success.
    const int code = result.value(QStringLiteral("resultCode"), -1).toInt();
    const bool ok = response.value(QStringLiteral("statusCode")).toInt() == 200 && results.size() == 1 &&
                    !waitingUid_.isEmpty() &&
                    result.value(QStringLiteral("buddy")).toString() == waitingUid_ &&
                    (code == 0 || code == 3);
    int row = -1;
    // The row stays -1 when the answer was not accepted and also when the uid is not in the list,
    // so one test below covers both.
    for (int i = 0; ok && i < buddies_.size(); ++i)
        if (buddies_[i]->uid() == waitingUid_)
            row = i;
    stopObservingAnswer();
    if (row < 0) {
        finishAddBuddyWaiting(true);
        showFailure();
        return;
    }
    // The uid is used here before finishAddBuddyWaiting() clears it. The row itself stays in
    // buddies_, so its index remains valid for the reload and it can show the success text.
    removeYavId(waitingUid_, false);
    added_.insert(waitingUid_);
    finishAddBuddyWaiting(true);
    if (table_)
        table_->reloadRows({platform::ui::IndexPath{0, row}}, platform::ui::RowAnimation::None);
}

// Can be called with no wait running: each step then changes nothing. Callers that still need
// waitingUid_ must read it first.
void AddedYouViewController::finishAddBuddyWaiting(bool animated) {
    // A wait that ended (answered or timed out) judges no later list change: nothing is observed now.
    waitingUid_.clear();
    timeout_.stop();
    stopObservingAnswer();
    if (alert_)
        alert_->dismiss(0, animated);
    alert_ = nullptr;
}

void AddedYouViewController::stopObservingAnswer() {
    platform::NotificationCenter::instance().removeObserver(&answerContext_);
}

void AddedYouViewController::showFailure() {
    platform::ui::AlertView::showMessage(uikit::loc(QStringLiteral("Fail to add user, try again later")),
                                         QString(), uikit::loc(QStringLiteral("OK")));
}

void AddedYouViewController::notNowBtnClicked(int row) {
    // The local pointer keeps the user alive while removeYavId() takes the list's own entry away.
    if (const std::shared_ptr<Buddy> buddy = buddies_.value(row))
        removeYavId(buddy->uid(), true);
}

bool AddedYouViewController::removeYavId(const QString& uid, bool removeFromTable) {
    bool found = false;
    {
        // Reading, changing and writing back happen under one lock, otherwise a change made in
        // between would be overwritten. The block ends before the table reloads, so no table code
        // runs with the lock held.
        QMutexLocker lock(&authRequestsLock());
        auto& defaults = platform::UserDefaults::standard();
        QStringList pending = defaults.value(kAuthRequestsKey).toStringList();
        found = pending.removeOne(uid);
        if (found)
            defaults.setValue(kAuthRequestsKey, pending);
    }
    // A uid that was not pending leaves the table as it is, even when removal was asked for.
    if (found && removeFromTable) {
        for (int i = 0; i < buddies_.size(); ++i)
            if (buddies_[i]->uid() == uid) {
                buddies_.removeAt(i);
                break;
            }
        if (table_)
            table_->reloadData();
    }
    return found;
}
