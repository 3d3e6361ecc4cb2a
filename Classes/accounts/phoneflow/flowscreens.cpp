/*
 * Builds the account-setup screens and registers them with the shared LoginManager, which creates
 * them through the factories set in installAccountFlowScreens; that function has to run before the
 * manager needs one of them. User actions go out through LoginManager or the web page helpers, and
 * answers come back as delegate calls on the name screen and as notifications on the other two.
 * Account data is read from VavSession::defaultSession() at the moment of use, and a null session
 * is handled as "no data". The widgets are created in loadView, so code that can run earlier, such
 * as a notification handler, must check its pointers first.
 */
#include "Classes/accounts/phoneflow/flowscreens.h"

#include "Classes/accounts/websession/defaultsessionclient.h"

#include "Classes/accounts/phoneflow/accountauth.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/utils/uiutils.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace accounts {

namespace {

using Analytics = services::analytics::UVOGANManager;

QString loc(const char* key) {
    return uikit::loc(QString::fromUtf8(key));
}

// Makes a centred, wrapping label without a parent; the layout or table it is handed to has to
// take it over. Plain text format matters because one caller passes text containing the user's
// display name, which must not be read as markup.
QLabel* explanation(const QString& text, int pixelSize) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMargin(8);
    label->setStyleSheet(
        QStringLiteral("color: rgb(102, 98, 86); background: transparent; font-size: %1px;").arg(pixelSize));
    return label;
}

} // namespace

// ---- Name for push notifications ------------------------------------------------------------------------

PushNotificationNameViewController::PushNotificationNameViewController() {
    setObjectName(QStringLiteral("pushNotificationName"));
}

// The manager keeps a bare pointer to its delegate, so it is cleared here before the screen goes.
// The comparison leaves the manager alone when another object has since become the delegate. The
// alert was shown on the host window, so it is dismissed explicitly, without animation.
PushNotificationNameViewController::~PushNotificationNameViewController() {
    LoginManager* manager = LoginManager::sharedInstance();
    if (manager->uiDelegate() == this) {
        manager->setUiDelegate(nullptr);
    }
    if (progress_) {
        progress_->dismiss(-1, false);
    }
}

void PushNotificationNameViewController::loadView() {
    UVOViewController::loadView();
    setTitle(loc("Your Name"));
    setHidesBackButton(true);
    // Done starts disabled because both fields start empty; from then on textFieldChanged alone
    // decides its state.
    done_ = new platform::ui::BarItem(loc("Done"), this);
    done_->setObjectName(QStringLiteral("nameDone"));
    done_->setKind(platform::ui::BarItem::Kind::Done);
    done_->setEnabled(false);
    connect(done_, &platform::ui::BarItem::triggered, this, &PushNotificationNameViewController::doneClicked);
    setRightItem(done_);

    // Both cells are built up front instead of on demand in cellForRow, so first_ and last_ exist
    // as soon as the view is loaded and the typed text stays in the same two widgets. The position
    // in cells_ is the row number.
    for (int row = 0; row < 2; ++row) {
        auto* cell =
            new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("CellIdentifier"));
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        auto* field = new QLineEdit(cell->contentView());
        field->setFrame(false);
        field->setClearButtonEnabled(true);
        auto* line = new QHBoxLayout(cell->contentView());
        // The vertical margins differ by row but add up to the same total, 13 + 10 and 11 + 12,
        // both 23, so the two fields get equal height while the text sits slightly lower in the
        // first row.
        line->setContentsMargins(8, row == 0 ? 13 : 11, 8, row == 0 ? 10 : 12);
        line->addWidget(field);
        field->setStyleSheet(QStringLiteral(
            "QLineEdit { background: transparent; font-size: 18px; color: rgb(102, 98, 86); }"));
        const QString placeholder = loc(row == 0 ? "First Name" : "Last Name");
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(placeholder);
        field->setObjectName(row == 0 ? QStringLiteral("firstNameField") : QStringLiteral("lastNameField"));
        // textFieldChanged reads both fields and done_, so no text may be set inside this loop:
        // during the first pass last_ is still null.
        connect(field, &QLineEdit::textChanged, this, &PushNotificationNameViewController::textFieldChanged);
        cells_ << cell;
        (row == 0 ? first_ : last_) = field;
    }
    // Return moves between the two fields.
    connect(first_, &QLineEdit::returnPressed, this, [this] {
        // Return in an empty field does nothing. The tab focus reason makes QLineEdit select its
        // whole text, so typing after the jump replaces a name entered earlier.
        if (!first_->text().isEmpty()) {
            last_->setFocus(Qt::TabFocusReason);
        }
    });
    connect(last_, &QLineEdit::returnPressed, this, [this] {
        if (!last_->text().isEmpty()) {
            first_->setFocus(Qt::TabFocusReason);
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("nameTable"));
    table_->setBackgroundColor(QColor(239, 239, 239));
    table_->setScrollEnabled(false);
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_);
}

void PushNotificationNameViewController::viewDidAppear(bool animated) {
    UVOViewController::viewDidAppear(animated);
    // Qt can only order widgets that share a window, and the cells have no parent when loadView
    // creates them. By the time the screen has appeared the table has had the chance to place
    // them.
    QWidget::setTabOrder(first_, last_);
    first_->setFocus(Qt::OtherFocusReason);
}

void PushNotificationNameViewController::textFieldChanged() {
    // Both names are needed: "Ann" with an empty last name keeps Done disabled, and clearing
    // either field later disables it again.
    done_->setEnabled(!first_->text().isEmpty() && !last_->text().isEmpty());
}

void PushNotificationNameViewController::doneClicked() {
    // Without a network the method ends here, before the alert or the request, and both typed
    // names stay in their fields.
    if (!uikit::WebPages::isNetworkAliveWithErrorPopup()) {
        return;
    }
    // The alert is stored and shown before the request goes out, so an answer that arrives at once
    // already finds something for dismissProgress to close.
    progress_ = new platform::ui::AlertView(loc("Creating your account..."), {});
    progress_->setObjectName(QStringLiteral("creatingAccountAlert"));
    progress_->setShowsSpinner(true);
    progress_->show(hostWindow());
    LoginManager::sharedInstance()->sendUpdateProfileDetailsRequest(first_->text(), last_->text(), this);
}

// Can be called repeatedly: the QPointer is null if the alert has already been deleted, and
// clearing it here keeps a later call or the destructor from dismissing the same alert twice.
void PushNotificationNameViewController::dismissProgress() {
    if (progress_) {
        progress_->dismiss(0, true);
        progress_ = nullptr;
    }
}

// The alert is closed before the manager moves on, so it does not stay over whatever the manager
// shows next.
void PushNotificationNameViewController::onResponse(const QVariantMap&) {
    dismissProgress();
    LoginManager::sharedInstance()->showView(18);
}

// Only the alert is removed. This handler leaves the names and the Done button as they are, so the
// user can press Done again.
void PushNotificationNameViewController::onError1(const QVariantMap&) {
    dismissProgress();
}

// The count has to match the two cells made in loadView; section 0 is the only one with rows.
int PushNotificationNameViewController::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? 2 : 0;
}

platform::ui::TableCell* PushNotificationNameViewController::cellForRow(platform::ui::TableView&,
                                                                        platform::ui::IndexPath index) {
    // QList::value gives a null pointer for a row outside the list, where at() or an index would
    // assert or read out of bounds.
    return cells_.value(index.row);
}

int PushNotificationNameViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return 48;
}

int PushNotificationNameViewController::heightForHeader(platform::ui::TableView&, int section) {
    return section == 0 ? 60 : 0;
}

// A new label is built on each call and no pointer to it is kept here. Section 0 is also the only
// one with a header height, so the two methods must change together.
QWidget* PushNotificationNameViewController::viewForHeader(platform::ui::TableView&, int section) {
    return section == 0 ? explanation(loc("Enter the name that will be used in push notifications:"), 15)
                        : nullptr;
}

// ---- Services to add contacts from ----------------------------------------------------------------------

AddContactsViewController::AddContactsViewController() {
    setObjectName(QStringLiteral("addContactsServices"));
    // Registered in the constructor, so the notification can arrive before loadView has made the
    // table; reload allows for that. The callback captures this, which is why the destructor must
    // remove the observer.
    platform::NotificationCenter::instance().observe(LoginManager::kReplaceAccountBeginsNotification, this,
                                                     [this](const platform::Notification&) { reload(); });
}

AddContactsViewController::~AddContactsViewController() {
    platform::NotificationCenter::instance().removeObserver(this);
}

// Builds the list in three steps whose order matters: sort the session's services, drop Facebook
// if the user's own account is from there, then put UVO in front. Without a session the result is
// the UVO entry alone.
QVariantList AddContactsViewController::getServicesList() {
    VavSession* session = VavSession::defaultSession();
    QVariantList services;
    if (session) {
        // Only the map's values are kept, so from here on a service is identified by its own
        // "name" entry and not by its key in serviceConfigs.
        services = session->serviceDictionary().value(QStringLiteral("serviceConfigs")).toMap().values();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The comparison ignores case, so "alpha" comes before "Beta", which a plain comparison by
    // character code would reverse. The stable sort keeps services with equal friendly names in
    // the map's key order.
    std::stable_sort(services.begin(), services.end(), [&](const QVariant& a, const QVariant& b) {
        return collator.compare(a.toMap().value(QStringLiteral("friendlyName")).toString(),
                                b.toMap().value(QStringLiteral("friendlyName")).toString()) < 0;
    });
    // Who signed in through Facebook has its contacts already.
    const QString own =
        session ? session->selfBuddyInfo().value(QStringLiteral("service")).toString() : QString();
    if (own.compare(QLatin1String("facebook"), Qt::CaseInsensitive) == 0) {
        const auto it = std::find_if(services.begin(), services.end(), [](const QVariant& s) {
            return s.toMap()
                       .value(QStringLiteral("name"))
                       .toString()
                       .compare(QLatin1String("facebook"), Qt::CaseInsensitive) == 0;
        });
        // The session may offer no Facebook entry at all; erasing the end iterator would be
        // undefined behaviour.
        if (it != services.end()) {
            services.erase(it);
        }
    }
    // Added after sorting so that UVO stays first whatever the other names are. The flag is a
    // string, and QVariant::toBool reads "0" as false and "1" as true, which is what cellForRow
    // and openService depend on.
    services.prepend(
        QVariantMap{{QStringLiteral("friendlyName"), QStringLiteral("UVO")},
                    {QStringLiteral("name"), QStringLiteral("uvo")},
                    {QStringLiteral("associated"), LoginManager::sharedInstance()->isUVOScreenNameAttached()
                                                       ? QStringLiteral("1")
                                                       : QStringLiteral("0")}});
    return services;
}

void AddContactsViewController::loadView() {
    UVOViewController::loadView();
    setTitle(loc("Add Contacts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("servicesTable"));
    table_->setBackgroundColor(QColor(239, 239, 239));
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_);
}

// The list is rebuilt on each appearance, so a service connected on a screen opened from here can
// show its tick when the user comes back.
void AddContactsViewController::viewWillAppear(bool animated) {
    UVOViewController::viewWillAppear(animated);
    reload();
}

void AddContactsViewController::reload() {
    // The new list must be in place before reloadData, because the table's row count and cells are
    // both read from services_. Row numbers refer to this stored copy, not to a fresh call of
    // getServicesList.
    services_ = getServicesList();
    if (table_) {
        table_->reloadData();
    }
}

int AddContactsViewController::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? int(services_.size()) : 0;
}

platform::ui::TableCell* AddContactsViewController::cellForRow(platform::ui::TableView& table,
                                                               platform::ui::IndexPath index) {
    // A reused cell still carries the content of its former row, so the code below sets text,
    // icon, accessory and selection style every time, including the empty values.
    auto* cell = table.dequeueReusableCell(QStringLiteral("cellID"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Value1, QStringLiteral("cellID"));
    }
    const QVariantMap service = services_.value(index.row).toMap();
    cell->textLabel()->setTextFormat(Qt::PlainText);
    cell->textLabel()->setText(service.value(QStringLiteral("friendlyName")).toString());
    // The artwork name is the service name plus "Icon", so "uvo" looks for "uvoIcon". A service
    // without artwork gets an empty pixmap, which also clears the icon of a reused cell.
    const QString icon = service.value(QStringLiteral("name")).toString() + QStringLiteral("Icon");
    cell->imageView()->setPixmap(uikit::Artwork::contains(icon) ? QPixmap::fromImage(uikit::Artwork::image(
                                                                      icon, cell->devicePixelRatioF()))
                                                                : QPixmap());
    const bool associated = service.value(QStringLiteral("associated")).toBool();
    // An associated service gets a tick and no highlight, matching openService, which refuses such
    // a row.
    cell->setAccessoryWidget(associated ? uikit::UVOUIUtils::createCheckmarkImageView() : nullptr);
    cell->setSelectionStyle(associated ? platform::ui::SelectionStyle::None
                                       : platform::ui::SelectionStyle::Highlight);
    return cell;
}

int AddContactsViewController::heightForHeader(platform::ui::TableView&, int section) {
    return section == 0 ? 55 : 0;
}

QWidget* AddContactsViewController::viewForHeader(platform::ui::TableView&, int section) {
    return section == 0 ? explanation(loc("Select service to add contacts from:"), 15) : nullptr;
}

int AddContactsViewController::heightForFooter(platform::ui::TableView&, int section) {
    return section == 0 ? 75 : 0;
}

QWidget* AddContactsViewController::viewForFooter(platform::ui::TableView&, int section) {
    return section == 0
               ? explanation(loc("To switch accounts after sign-in use the application settings"), 15)
               : nullptr;
}

void AddContactsViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, false);
    openService(index.row);
}

// Each kind of service goes its own way: Facebook through an address from the session, three
// networks through their own registration helpers, the rest through the account and password
// screen. A row outside the list yields an empty map, hence an empty name, and returns false.
bool AddContactsViewController::openService(int row) {
    const QVariantMap service = services_.value(row).toMap();
    if (service.value(QStringLiteral("associated")).toBool()) {
        return false;
    }
    const QString name = service.value(QStringLiteral("name")).toString();
    if (name.isEmpty() || !navigationStack()) {
        return false;
    }
    VavSession* session = VavSession::defaultSession();
    const QVariantMap dictionary = session ? session->serviceDictionary() : QVariantMap();
    if (name == QLatin1String("facebook")) {
        const QString url =
            dictionary.value(QStringLiteral("servicePromo")).toMap().value(QStringLiteral("url")).toString();
        // The address comes from servicePromo in the service dictionary, not from the row's own
        // entry. The session is needed again below to turn it into the address that is actually
        // opened.
        if (url.isEmpty() || !session) {
            return false;
        }
        return uikit::WebPages::openWEBpage(session->clientToWebWithDestUrl(url),
                                            service.value(QStringLiteral("friendlyName")).toString(), false,
                                            navigationStack());
    }
    if (name == QLatin1String("gtalk")) {
        return uikit::WebPages::openGTalkRegistrationWEBPage(dictionary, navigationStack());
    }
    if (name == QLatin1String("studivz")) {
        return uikit::WebPages::openVZRegistrationWEBPage(dictionary, navigationStack());
    }
    if (name == QLatin1String("pelnovo")) {
        return uikit::WebPages::openPelnovoRegistrationWEBPage(dictionary, navigationStack());
    }
    // Reached for "uvo" and for any service name not matched above. A network that needs its own
    // page must therefore be handled before this point.
    navigationStack()->push(
        new AccountAuthenticationViewController(AccountAuthenticationViewController::UVO,
                                                AccountAuthenticationViewController::Connect),
        true);
    return true;
}

// ---- Signed out -----------------------------------------------------------------------------------------

UVOSignoutViewController::UVOSignoutViewController() {
    setObjectName(QStringLiteral("signedOut"));
}

// Removes whatever loginClicked and forgetMeClicked have registered; their callbacks capture this
// and must not outlive the screen.
UVOSignoutViewController::~UVOSignoutViewController() {
    platform::NotificationCenter::instance().removeObserver(this);
}

// "Ann Lee" has its space at index 3, so left(3) gives "Ann"; a name without a space gives -1 and
// is used whole, and an empty name stays empty.
QString UVOSignoutViewController::notNameText(const QString& displayName) {
    const qsizetype space = displayName.indexOf(u' ');
    return uikit::loc(QStringLiteral("not_name")).arg(space < 0 ? displayName : displayName.left(space));
}

void UVOSignoutViewController::loadView() {
    UVOViewController::loadView();
    VavSession* session = VavSession::defaultSession();
    // The name is read once, while the view loads. Both the bold label and the "not_name" line use
    // this copy, so they stay the same if the session changes afterwards.
    const QString name = session ? session->userDisplayName() : QString();
    setHidesBackButton(true);
    setTitle(loc("Sign-in to UVO"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(8);
    fullName_ = new QLabel(name, this);
    fullName_->setObjectName(QStringLiteral("fullNameLabel"));
    fullName_->setTextFormat(Qt::PlainText);
    fullName_->setAlignment(Qt::AlignCenter);
    fullName_->setWordWrap(true);
    fullName_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: rgb(51, 51, 51);"));
    column->addWidget(fullName_);
    auto* signedOut = explanation(loc("is signed-out"), 15);
    signedOut->setObjectName(QStringLiteral("isSignedoutLabel"));
    column->addWidget(signedOut);
    auto* description = explanation(loc("sign-out message"), 14);
    description->setObjectName(QStringLiteral("descriptionLabel"));
    column->addWidget(description);
    auto* login = new uikit::UVONotableButton(this);
    login->setObjectName(QStringLiteral("loginButton"));
    login->setText(loc("Sign-in"));
    connect(login, &QAbstractButton::clicked, this, &UVOSignoutViewController::loginClicked);
    login_ = login;
    column->addWidget(login_);
    activity_ = new QProgressBar(this);
    activity_->setObjectName(QStringLiteral("signOutActivity"));
    // An equal minimum and maximum of 0 turns a QProgressBar into a busy indicator without a
    // percentage.
    activity_->setRange(0, 0);
    activity_->setTextVisible(false);
    activity_->setFixedHeight(6);
    activity_->setAccessibleName(loc("Signing in. Please wait.."));
    // The bar's hidden state doubles as the screen's waiting flag, so it has to be hidden
    // explicitly here for isWaiting to start out false.
    activity_->hide();
    column->addWidget(activity_);
    notName_ = explanation(notNameText(name), 14);
    notName_->setObjectName(QStringLiteral("notNameLabel"));
    column->addWidget(notName_);
    auto* forget = new uikit::UVOModestButton(this);
    forget->setObjectName(QStringLiteral("forgetMeButton"));
    forget->setText(loc("Switch Account"));
    connect(forget, &QAbstractButton::clicked, this, &UVOSignoutViewController::forgetMeClicked);
    forgetMe_ = forget;
    column->addWidget(forgetMe_);
    column->addStretch();
    Analytics::trackPageView(QStringLiteral("Sign out"));
}

void UVOSignoutViewController::viewWillAppear(bool animated) {
    UVOViewController::viewWillAppear(animated);
    setHidesBackButton(true);
}

bool UVOSignoutViewController::isWaiting() const {
    // isHidden reports only whether the bar itself was hidden, whereas isVisible would also be
    // false while the whole screen is not showing. Before loadView there is no bar, and the answer
    // is false.
    return activity_ && !activity_->isHidden();
}

// Both buttons are disabled together, so signing in and switching account cannot be started on top
// of each other. Needs the widgets from loadView.
void UVOSignoutViewController::setWaiting(bool waiting) {
    activity_->setVisible(waiting);
    login_->setEnabled(!waiting);
    forgetMe_->setEnabled(!waiting);
}

void UVOSignoutViewController::loginClicked() {
    // Observing starts before the sign-in does, so an early connection change is not missed. The
    // notification's content is ignored; the state is read from the session, with no session
    // counting as 0.
    platform::NotificationCenter::instance().observe(
        kVavConnectionChangedNotification, this, [this](const platform::Notification&) {
            VavSession* session = VavSession::defaultSession();
            onVavConnectionStateChange(session ? session->connectionState() : 0);
        });
    setWaiting(true);
    Analytics::trackEvent(QStringLiteral("UI:Sign out"), QStringLiteral("sign in"));
    // The short delay returns to the event loop first, so the busy bar and disabled buttons can be
    // painted before the sign-in runs. With this as the context object, the timer's call is
    // dropped if the screen is destroyed meanwhile.
    QTimer::singleShot(100, this, [] {
        if (const auto& signIn = LoginManager::sharedInstance()->appHooks().signIn) {
            signIn();
        }
    });
}

// Any state other than 0 closes the screen without animation; 0 only hides the busy bar and leaves
// the screen up.
void UVOSignoutViewController::onVavConnectionStateChange(int connectionState) {
    activity_->hide();
    if (connectionState != 0 && navigationStack()) {
        navigationStack()->pop(false);
    }
}

void UVOSignoutViewController::forgetMeClicked() {
    // Registered before signOut is called, so a notification posted during that call is caught as
    // well.
    platform::NotificationCenter::instance().observe(
        LoginManager::kSignedOutNotification, this,
        [this](const platform::Notification&) { onLoginMangerSignedOut(); });
    setWaiting(true);
    Analytics::trackEvent(QStringLiteral("UI:Sign out"), QStringLiteral("another user"));
    QTimer::singleShot(100, this, [this] {
        // If the signed-out notification does arrive during this call, its handler has already
        // hidden the busy bar, so isWaiting is false and the handler is not run a second time,
        // which could pop one screen too many.
        LoginManager::sharedInstance()->signOut(1);
        // This sign-out tells nobody it is done, so the wait ends once it has run.
        if (isWaiting()) {
            onLoginMangerSignedOut();
        }
    });
}

void UVOSignoutViewController::onLoginMangerSignedOut() {
    // Only the sign-out observer is dropped, so one press leads to one reaction to that
    // notification; the next press registers it again.
    platform::NotificationCenter::instance().removeObserver(this, LoginManager::kSignedOutNotification);
    activity_->hide();
    login_->setEnabled(true);
    forgetMe_->setEnabled(true);
    // The bottom screen of the stack is never popped here. With a depth of 1 this screen stays,
    // which is why the buttons are enabled again above.
    if (navigationStack() && navigationStack()->depth() > 1) {
        navigationStack()->pop(false);
    }
}

// ---- Wiring ---------------------------------------------------------------------------------------------

void installAccountFlowScreens() {
    // Taken by reference so that the assignments change the manager's own hooks and not a copy.
    // Each factory creates a new screen per call and keeps no pointer to it.
    LoginManager::AppHooks& hooks = LoginManager::sharedInstance()->appHooks();
    hooks.makeNameScreen = [] { return new PushNotificationNameViewController; };
    hooks.makeSignOutScreen = [] { return new UVOSignoutViewController; };
    hooks.makeConnectAccountsScreen = [] { return new AddContactsViewController; };
    // A sign-in hook set earlier is kept, so a caller wanting its own must set it before this call
    // or overwrite it afterwards. The default uses a temporary VavSessionDelegate that exists only
    // until signIn returns.
    if (!hooks.signIn) {
        hooks.signIn = [] { VavSessionDelegate().signIn(); };
    }
    // Unlike the sign-in hook, the session client and the page factory below replace whatever was
    // set before.
    uikit::SessionHooks::shared().session = std::make_shared<DefaultSessionClient>();
    uikit::SessionHooks::shared().webPage = [](const QString& url, const QString& title, bool tiny) {
        auto* page = new SimpleWEBViewController(url, title);
        // Set before the page is handed out, because the choice between small spinner and loading
        // alert has to be made before loading begins.
        page->setShowTinyActivityIndicator(tiny);
        return static_cast<platform::ui::Screen*>(page);
    };
}

} // namespace accounts
