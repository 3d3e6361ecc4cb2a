/*
 * Reads, compares and formats phone numbers, and runs the dialogs that choose or add a number for
 * one contact. The manager opens a sheet of the contact's numbers, or the add alert straight away
 * if there are none; the alert can give way to an address-book picker pushed on the navigation
 * stack. A typed and a picked number both go through addPhoneNumberFromText, which normalises,
 * checks and stores it. The result leaves through didChoosePhoneNumber, a cancelled sheet or alert
 * through didCancel. Comparisons go through numberKey, so spelling does not matter. Address books
 * are read on a worker thread, and their rows are replaced on the main queue.
 */
#include "Classes/profiles/phones/buddyphonenumbers.h"

#include "Classes/uikit/appearance/appearancemanager.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/window.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>

namespace profiles {

using uikit::loc;

// Accepts 10 to 20 digits and nothing else: a plus, space or bracket makes it fail. Callers that
// hold written text have to reduce it first, as formattedPhoneNumberFromText does.
bool BuddyPhoneNumbersManager::isValidPhoneNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d{10,20}$"));
    return !text.trimmed().isEmpty() && digits.match(text).hasMatch();
}

// Blank input gives an empty string, and so does text without a digit. "+7 (900) 555-01-23" gives
// "79005550123".
QString BuddyPhoneNumbersManager::digitsFromText(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return text.trimmed();
    }
    static const QRegularExpression other(QStringLiteral("[^\\d]+"));
    // remove() changes the string it is called on, so it works on a copy.
    return QString(text).remove(other);
}

// Brings Russian numbers to the form "7" plus ten digits. "8 (900) 555-01-23" and "900 555-01-23"
// both become "79005550123". A text with any other count of digits comes back as it was written,
// punctuation included, so the result is not sure to be digits only.
QString BuddyPhoneNumbersManager::getMostAppropriatePhoneNumberFromText(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return text;
    }
    const QString d = digitsFromText(text);
    if (d.size() == 11) {
        // Only the Russian trunk prefix is replaced: +1 202 ... stays a number in the United States.
        return d.startsWith(u'8') ? QStringLiteral("7") + d.mid(1) : d;
    }
    // Ten digits are taken as a Russian number without its country code.
    if (d.size() == 10) {
        return QStringLiteral("7") + d;
    }
    return text;
}

// For display only: the layout is chosen by length and country prefix, and the number itself is
// not normalised. Text that does not hold 10 to 20 digits is returned unchanged.
QString BuddyPhoneNumbersManager::formattedPhoneNumberFromText(const QString& text) {
    const QString d = digitsFromText(text);
    if (d.isEmpty() || !isValidPhoneNumber(d)) {
        return text;
    }
    const qsizetype n = d.size();
    // "79005550123" becomes "+7 (900) 555-01-23". Eleven digits that start with 8 or 1 miss this
    // case and fall through to the bare digits at the end.
    if (n == 11 && d.startsWith(u'7')) {
        return QStringLiteral("+%1 (%2) %3-%4-%5")
            .arg(d.mid(0, 1), d.mid(1, 3), d.mid(4, 3), d.mid(7, 2), d.mid(9, 2));
    }
    // "375295550123" becomes "+375 (29) 555-01-23". The last group has no length limit, so digits
    // past the twelfth stay visible there; the cases below do the same.
    if (n >= 12 && d.startsWith(QLatin1String("375"))) {
        return QStringLiteral("+%1 (%2) %3-%4-%5")
            .arg(d.mid(0, 3), d.mid(3, 2), d.mid(5, 3), d.mid(8, 2), d.mid(10));
    }
    // "420555012345" becomes "+420-555-01-23-45".
    if (n >= 12 && d.startsWith(QLatin1String("420"))) {
        return QStringLiteral("+%1-%2-%3-%4-%5")
            .arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 2), d.mid(8, 2), d.mid(10));
    }
    // The split comes after two digits, not three, so that the zero goes with the area code:
    // "380505550123" becomes "+38 (050) 555-0123".
    if (n >= 12 && d.startsWith(QLatin1String("380"))) {
        return QStringLiteral("+%1 (%2) %3-%4").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8));
    }
    // "998905550123" becomes "(+998 90) 5550123".
    if (n >= 12 && d.startsWith(QLatin1String("998"))) {
        return QStringLiteral("(+%1 %2) %3").arg(d.mid(0, 3), d.mid(3, 2), d.mid(5));
    }
    return d;
}

namespace {

// A number is the same however it is written: the server keeps a phone contact's as "+7...", a typed one
// is stored as "7...".
QString numberKey(const QString& number) {
    // The digits are taken a second time because the inner call returns most foreign numbers as
    // written: "+375 29 555-01-23" passes through it unchanged and only here becomes
    // "375295550123".
    return BuddyPhoneNumbersManager::digitsFromText(
        BuddyPhoneNumbersManager::getMostAppropriatePhoneNumberFromText(number));
}

// A number without digits has an empty key and matches nothing; without that test it would equal
// any other entry that has no digits.
bool listHolds(const QStringList& numbers, const QString& number) {
    const QString wanted = numberKey(number);
    return !wanted.isEmpty() && std::any_of(numbers.cbegin(), numbers.cend(),
                                            [&wanted](const QString& n) { return numberKey(n) == wanted; });
}

// Whether the number is one of the contact's: its own phones or any number it is known by (a UVO
// contact's attached and SMS numbers, a card's phones).
bool buddyHolds(const Buddy& buddy, const QString& number) {
    // A contact that does not support phone numbers holds none, whatever its lists contain.
    return buddy.isSupportPhoneNumbers() &&
           (listHolds(buddy.phoneNumbers(), number) ||
            BuddyPhoneNumbersManager::isPhoneNumberMappedToContact(number, buddy.cim()));
}

} // namespace

// The contact's phones arrive as one comma-separated string. The handle is copied because the
// accessor needs one it may change; if the contact gives no IIMContact, the answer is false.
bool BuddyPhoneNumbersManager::isPhoneNumberMappedToContact(const QString& number,
                                                            const IMContactHandle& contact) {
    IMContactHandle handle = contact;
    IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
    return c && listHolds(QString(c->phones()).split(u',', Qt::SkipEmptyParts), number);
}

// Decides whether a number may be added to the contact, and changes nothing. The tests run in a
// fixed order and the first that applies gives the answer. The normalised text is written even
// when the number is refused, because the refusal message shows it.
BuddyPhoneNumbersManager::Check
BuddyPhoneNumbersManager::checkNewNumber(const Buddy& buddy, const QString& text, QString* normalised) {
    const QString n = getMostAppropriatePhoneNumberFromText(text);
    if (normalised) {
        *normalised = n;
    }
    if (n.trimmed().isEmpty()) {
        return Check::Empty;
    }
    // Asked before the format test, so a number the contact already has is reported as present
    // even if its format would not be accepted as new.
    if (buddyHolds(buddy, n)) {
        return Check::ExistsOnContact;
    }
    if (!isValidPhoneNumber(n)) {
        return Check::Unsupported;
    }
    const AccountPtr account = buddy.profile();
    // Only contacts of the same account are searched. Without an account or a contact list the
    // number is accepted with no such search.
    if (account && account->buddyList()) {
        for (const BuddyPtr& other : account->buddyList()->allBuddies()) {
            // The contact itself is skipped by address, since it was tested above.
            if (other && other.get() != &buddy && buddyHolds(*other, n)) {
                return Check::ExistsOnOtherContact;
            }
        }
    }
    return Check::Accepted;
}

// The texts are untranslated; addPhoneNumberFromText passes both through loc(). Accepted and Empty
// have no text, and that caller deals with them without showing an alert.
std::pair<QString, QString> BuddyPhoneNumbersManager::refusalTexts(Check check) {
    switch (check) {
    case Check::ExistsOnContact:
        return {QStringLiteral("Phone number exist"),
                QStringLiteral("The phone number %@ alredy mapped to this contact.")};
    case Check::Unsupported:
        return {QStringLiteral("Unsupported phone number's format"),
                QStringLiteral("The phone number %@ is not supported.")};
    case Check::ExistsOnOtherContact:
        return {QStringLiteral("Phone number exist"),
                QStringLiteral("The phone number %@ alredy mapped to other contact.")};
    default:
        return {};
    }
}

// ---- The add-number alert ------------------------------------------------------------------------------

MCTextFieldAlertView::MCTextFieldAlertView(const QString& title, const QString& cancelTitle,
                                           const QString& continueTitle, QWidget* parent)
    : KVTextInputAlert(title, QString(), {cancelTitle, continueTitle}, parent) {
    // Button 0 is Cancel and button 1 Continue, in the order given to the base class. The
    // manager's click handler tests for index 1, so the order has to stay.
    setObjectName(QStringLiteral("addNumberAlert"));
    setCancelButtonIndex(0);
    QLineEdit* field = textField();
    field->setObjectName(QStringLiteral("phoneNumberField"));
    field->setPlaceholderText(loc(QStringLiteral("phone number")));
    // Digits, and what people write between them; the number is normalised when it is added.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ()\\-]{0,30}")), field));
    field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The plus is a label drawn over the field and not part of its text, which is why the
    // validator does not admit one. The left text margin keeps the digits clear of it, and clicks
    // on it go through to the field.
    auto* plus = new QLabel(QStringLiteral("+"), field);
    plus->setObjectName(QStringLiteral("phoneNumberPlus"));
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont plusFont = field->font();
    plusFont.setBold(true);
    plus->setFont(plusFont);
    plus->setGeometry(4, 0, 12, 34);
    plus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setTextMargins(14, 0, 0, 0);

    // The key at the field's end stands where a phone's number pad has its empty key.
    QIcon icon = uikit::Artwork::icon(QStringLiteral("address_book_icon.png"));
    icon.addPixmap(QPixmap::fromImage(uikit::Artwork::image(QStringLiteral("address_book_icon_dark.png"),
                                                            devicePixelRatioF())),
                   QIcon::Active);
    addressBook_ = new QToolButton(field);
    addressBook_->setObjectName(QStringLiteral("addressBookButton"));
    addressBook_->setAccessibleName(loc(QStringLiteral("Address book")));
    addressBook_->setToolTip(loc(QStringLiteral("Address book")));
    addressBook_->setIcon(icon);
    addressBook_->setIconSize(QSize(22, 22));
    addressBook_->setAutoRaise(true);
    addressBook_->setCursor(Qt::PointingHandCursor);
    addressBook_->setFocusPolicy(Qt::TabFocus);
    addressBook_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The button stays hidden until setAddressBookHandler is given a handler.
    addressBook_->hide();
}

// Puts the button, 28 pixels square, two pixels from the field's right edge and centred in its
// height: a field of 240 by 34 gives x 210 and y 3. The 30 here goes with the right text margin in
// setAddressBookHandler, which keeps typed digits from running under the button.
void MCTextFieldAlertView::layoutBox() {
    KVTextInputAlert::layoutBox();
    QLineEdit* field = textField();
    if (addressBook_ && field) {
        addressBook_->setGeometry(field->width() - 30, (field->height() - 28) / 2, 28, 28);
    }
}

void MCTextFieldAlertView::setAddressBookHandler(std::function<void()> handler) {
    // An earlier handler was connected with this alert as its context, so this drops it; otherwise
    // one click would run both the old and the new one.
    addressBook_->disconnect(this);
    addressBook_->setVisible(bool(handler));
    textField()->setTextMargins(14, 0, handler ? 30 : 0, 0);
    if (handler) {
        connect(addressBook_, &QToolButton::clicked, this, [handler = std::move(handler)] { handler(); });
    }
}

// ---- The address-book picker ------------------------------------------------------------------------------

namespace {

// A person's row: a long name or number is cut at its end to the row's width.
class BookCell : public platform::ui::TableCell {
public:
    explicit BookCell(const QString& id) : platform::ui::TableCell(platform::ui::CellStyle::Subtitle, id) {}
    void setTexts(const QString& title, const QString& detail) {
        title_ = title;
        detail_ = detail;
        // Lays the cell out at once, because a reused cell may keep its size and would then go on
        // showing the previous row's text.
        layoutContent();
    }

protected:
    // The labels hold the shortened text, so the full text is kept in the members and cut afresh
    // on each layout; a row that grows wider can then show more of it. The base layout comes
    // first, since the cut is made to the label's width.
    void layoutContent() override {
        platform::ui::TableCell::layoutContent();
        for (auto [label, text] : {std::pair{textLabel(), title_}, std::pair{detailTextLabel(), detail_}}) {
            label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->width()));
        }
    }

private:
    QString title_;
    QString detail_;
};

} // namespace

AddressBookPickerViewController::AddressBookPickerViewController(std::function<void(const QString&)> picked)
    : picked_(std::move(picked)) {
    setObjectName(QStringLiteral("addressBookPicker"));
    setTitle(loc(QStringLiteral("Address book")));
    setHidesTabBar(true);
    // The book chosen last time is loaded again without any message: if the file has gone, the
    // list just stays empty and offers to choose one.
    const QString path = platform::UserDefaults::standard().string(kAddressBookFileKey);
    if (!path.isEmpty()) {
        loadBook(path, false);
    }
}

QList<AddressBookPickerViewController::Entry>
AddressBookPickerViewController::entriesOfVCards(const QByteArray& text) {
    return entriesOfBook(parseVCardBook(text));
}

// Makes one row for each number, not each person: someone with three numbers gets three rows,
// someone with none gets no row. Entries without a digit are dropped. It touches no member, so
// loadBook can run it on the worker.
QList<AddressBookPickerViewController::Entry>
AddressBookPickerViewController::entriesOfBook(const VCardBook& book) {
    QList<Entry> out;
    for (const VCardEntry& person : book.entries) {
        for (const auto& [label, number] : person.phones) {
            if (!BuddyPhoneNumbersManager::digitsFromText(number).isEmpty()) {
                out.append({person.name.trimmed(), label, number.trimmed()});
            }
        }
    }
    return out;
}

// Replaces the list with the book at the path once it has been read. With tell set, a failure is
// shown in an alert. On failure the rows and the remembered path stay as they were.
void AddressBookPickerViewController::loadBook(const QString& path, bool tell) {
    ++loading_;
    QPointer<AddressBookPickerViewController> self(this);
    // A book of thousands of people takes a while: it is read and parsed on a worker.
    QThreadPool::globalInstance()->start([self, path, tell] {
        const VCardBook book = readVCardFile(path);
        QList<Entry> entries = entriesOfBook(book);
        platform::runOnMainQueue([self, path, tell, status = book.status, entries = std::move(entries)] {
            // The picker may have been closed while the file was being read. It is looked at only
            // here, on the main queue, where widgets may be used.
            if (!self) {
                return;
            }
            --self->loading_;
            if (status != VCardBook::Status::Ok) {
                if (tell) {
                    const QString message = status == VCardBook::Status::TooLarge
                                                ? QStringLiteral("_address_book_too_large")
                                                : QStringLiteral("_address_book_unreadable");
                    platform::ui::AlertView::showMessage(loc(message), loc(QStringLiteral("Address book")),
                                                         loc(QStringLiteral("OK")));
                }
                return;
            }
            self->entries_ = entries;
            self->hasBook_ = true;
            // The path is remembered only after a good read, so a bad file does not take the place
            // of a working one at the next start.
            platform::UserDefaults::standard().setValue(kAddressBookFileKey, path);
            // A book asked for by the constructor can arrive before loadView has made the table;
            // loadView then loads the rows itself.
            if (self->table_) {
                self->table_->reloadData();
            }
        });
    });
}

bool AddressBookPickerViewController::shouldRotateTo(platform::ui::Orientation orientation) const {
    return !uikit::AppearanceManager::sharedManager().isInterfaceOrientationLocked(int(orientation));
}

void AddressBookPickerViewController::loadView() {
    setStyleSheet(QStringLiteral("#addressBookPicker { background: rgb(242,242,242); }"));
    setAttribute(Qt::WA_StyledBackground);
    table_ = makeGroupedTable(this, QStringLiteral("addressBookTable"), this, this);
    table_->reloadData();
}

int AddressBookPickerViewController::numberOfRows(platform::ui::TableView&, int) const {
    // The last row chooses another book, or the first one.
    return int(entries_.size()) + 1;
}

platform::ui::TableCell* AddressBookPickerViewController::cellForRow(platform::ui::TableView& table,
                                                                     platform::ui::IndexPath index) {
    // Row numbers below the size of the list are numbers of the book, and the row after them is
    // the file row. heightForRow and didSelectRow make the same split, so the three have to change
    // together.
    const bool person = index.row < entries_.size();
    const QString id = person ? QStringLiteral("BookPersonCell") : QStringLiteral("BookFileCell");
    platform::ui::TableCell* cell = table.dequeueReusableCell(id);
    if (!cell) {
        cell = person ? new BookCell(id) : new platform::ui::TableCell(platform::ui::CellStyle::Default, id);
        cell->setBackgroundColor(Qt::white);
        cell->textLabel()->setTextFormat(Qt::PlainText);
        if (cell->detailTextLabel()) {
            cell->detailTextLabel()->setTextFormat(Qt::PlainText);
        }
    }
    if (!person) {
        const QString text = loc(hasBook_ ? QStringLiteral("_address_book_other_file")
                                          : QStringLiteral("_address_book_choose_file"));
        cell->textLabel()->setText(text);
        cell->setObjectName(QStringLiteral("addressBookFileRow"));
        cell->setAccessibleName(QStringLiteral("addressBookFileRow"));
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        return cell;
    }
    const Entry& e = entries_.at(index.row);
    const QString digits = BuddyPhoneNumbersManager::digitsFromText(e.number);
    // The book's own labels are English words or codes; the kind of number is said in Russian.
    const QString kind =
        loc(QStringLiteral("_address_book_phone_") + ABPerson::phoneTypeByKey(e.label.toLower()));
    // The cast relies on the reuse id: cells under "BookPersonCell" are only ever created as
    // BookCell. A person without a name is titled by the number.
    static_cast<BookCell*>(cell)->setTexts(e.name.isEmpty() ? e.number : e.name,
                                           QStringLiteral("%1: %2").arg(kind, e.number));
    cell->setObjectName(QStringLiteral("bookNumber"));
    // Named by the digits, so that a script finds the number wherever it lies.
    cell->setAccessibleName(QStringLiteral("bookNumber") + digits);
    cell->setAccessory(platform::ui::CellAccessory::None);
    return cell;
}

int AddressBookPickerViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath index) {
    return index.row < entries_.size() ? 52 : 44;
}

void AddressBookPickerViewController::didSelectRow(platform::ui::TableView& table,
                                                   platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    if (index.row >= entries_.size()) {
        chooseFile();
        return;
    }
    if (picked_) {
        // The number is passed on as the book writes it; the receiver normalises and checks it.
        picked_(entries_.at(index.row).number);
    }
}

void AddressBookPickerViewController::chooseFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    auto* dialog =
        new QFileDialog(this, loc(QStringLiteral("Address book")), folder,
                        loc(QStringLiteral("_address_book_filter")) + QStringLiteral(" (*.vcf *.vcard)"));
    dialog->setObjectName(QStringLiteral("addressBookFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AddressBookPickerViewController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self) {
            self->loadBook(path, true);
        }
    });
    // open() returns at once, so the choice arrives later through the signal, and the dialog
    // deletes itself when it closes.
    dialog->open();
}

// ---- The manager ----------------------------------------------------------------------------------------

BuddyPhoneNumbersManager::BuddyPhoneNumbersManager(BuddyPtr buddy, QObject* parent)
    : QObject(parent), buddy_(std::move(buddy)) {}

// The popups are disconnected before they are dismissed, so that closing them does not call back
// into a manager that is being destroyed.
BuddyPhoneNumbersManager::~BuddyPhoneNumbersManager() {
    if (sheet_) {
        sheet_->disconnect(this);
        sheet_->dismiss(-1, false);
    }
    if (alert_) {
        alert_->disconnect(this);
        alert_->dismiss(-1, false);
    }
}

QStringList BuddyPhoneNumbersManager::smsPhoneNumbers() const {
    return buddy_ ? buddy_->phoneNumbers() : QStringList();
}

// The window is kept because the popups that follow, the add alert and the refusal, are shown in
// it too.
void BuddyPhoneNumbersManager::showPhoneNumberSelectMenu(platform::ui::Window* window) {
    window_ = window;
    if (!buddy_) {
        return;
    }
    if (!smsPhoneNumbers().isEmpty()) {
        showSMSPhoneNumberActionSheetMenu(window);
    } else {
        showAddPhoneNumberAlertView();
    }
}

// Shows one sheet at a time. "Add phone number" comes first and only while the contact has fewer
// than three numbers; processSMSPhoneNumberWithButtonIndex repeats that test to read the index, so
// both have to change together.
void BuddyPhoneNumbersManager::showSMSPhoneNumberActionSheetMenu(platform::ui::Window* window) {
    window_ = window;
    if (sheet_ || !buddy_) {
        return;
    }
    const QStringList numbers = smsPhoneNumbers();
    auto* sheet = new platform::ui::ActionSheet(QString());
    sheet->setObjectName(QStringLiteral("smsNumberChoice"));
    if (numbers.size() < 3) {
        sheet->addButton(loc(QStringLiteral("Add phone number")));
    }
    for (const QString& number : numbers) {
        sheet->addButton(formattedPhoneNumberFromText(number));
    }
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    // The next alert comes once the sheet has gone.
    connect(sheet, &platform::ui::Popup::didDismiss, this, [this, sheet](int index) {
        // Cleared first, because a set sheet_ would keep the menu from being shown again. A
        // negative index means that no button was pressed and counts as a cancel.
        sheet_ = nullptr;
        if (index < 0 || index == sheet->cancelButtonIndex()) {
            if (didCancel) {
                didCancel();
            }
            return;
        }
        processSMSPhoneNumberWithButtonIndex(index);
    });
    sheet_ = sheet;
    sheet->show(window_);
}

// Turns a button index into a number. With two numbers the buttons are Add, first, second, Cancel,
// so index 2 gives the number at position 1. With three there is no Add button, and index 2 gives
// the one at position 2.
void BuddyPhoneNumbersManager::processSMSPhoneNumberWithButtonIndex(int index) {
    const QStringList numbers = smsPhoneNumbers();
    int number = index;
    if (numbers.size() < 3) {
        if (index == 0) {
            showAddPhoneNumberAlertView();
            return;
        }
        number = index - 1;
    }
    if (number >= 0 && number < numbers.size() && didChoosePhoneNumber) {
        didChoosePhoneNumber(numbers.at(number));
    }
}

void BuddyPhoneNumbersManager::showAddPhoneNumberAlertView() {
    // An alert already on screen gets the focus back instead of a second one on top of it.
    if (alert_) {
        alert_->textField()->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* alert = new MCTextFieldAlertView(loc(QStringLiteral("Add number")), loc(QStringLiteral("Cancel")),
                                           loc(QStringLiteral("Continue")));
    alert->setAddressBookHandler([this] {
        dismissTextFieldAlertView();
        displayAddressBookPicker();
    });
    connect(alert, &platform::ui::Popup::clicked, this, [this, alert](int index) {
        const QString text = alert->text().trimmed();
        // From here a new alert can be opened. If the number is then refused or empty, neither
        // didChoosePhoneNumber nor didCancel is called.
        alert_ = nullptr;
        if (index == 1) {
            addPhoneNumberFromText(text, true);
        } else if (didCancel) {
            didCancel();
        }
    });
    alert_ = alert;
    alert->show(window_);
}

// Closes the alert as a step towards the picker, not as an answer. The index passed is that of the
// last button, Continue; the disconnect before it keeps the click handler from adding the
// half-typed text or reporting a cancel.
void BuddyPhoneNumbersManager::dismissTextFieldAlertView() {
    if (!alert_) {
        return;
    }
    MCTextFieldAlertView* alert = alert_;
    alert_ = nullptr;
    alert->disconnect(this);
    alert->dismiss(alert->buttonCount() - 1, true);
}

// Does nothing without a navigation stack or while a picker is open. The screen on top now is
// remembered, so that a successful choice returns to it. The pointers are guarded because the
// manager, the screen or the stack may be gone by the time a number is picked.
void BuddyPhoneNumbersManager::displayAddressBookPicker() {
    platform::ui::NavigationStack* stack = navigationStack ? navigationStack() : nullptr;
    if (!stack || picker_) {
        return;
    }
    QPointer<BuddyPhoneNumbersManager> self(this);
    QPointer<platform::ui::Screen> below(stack->top());
    QPointer<platform::ui::NavigationStack> onStack(stack);
    auto* picker = new AddressBookPickerViewController([self, below, onStack](const QString& text) {
        // A refused number leaves the picker open, with the alert that says why.
        if (!self || !self->addPhoneNumberFromText(text, false)) {
            return;
        }
        if (onStack && below) {
            onStack->popTo(below, true);
        }
        // The add above was told not to notify, so that the picker leaves the stack before the
        // owner hears of the number. Normalising the text again gives the same string that was
        // stored.
        if (self->didChoosePhoneNumber) {
            self->didChoosePhoneNumber(getMostAppropriatePhoneNumberFromText(text));
        }
    });
    picker_ = picker;
    stack->push(picker, true);
}

// Stores the number with the contact and returns true only then. Empty input is refused silently,
// other refusals with an alert. The contact gets the normalised form: "900 555-01-23" is stored as
// "79005550123". With notifyDelegate false the caller has to report the choice itself.
bool BuddyPhoneNumbersManager::addPhoneNumberFromText(const QString& text, bool notifyDelegate) {
    if (!buddy_) {
        return false;
    }
    QString n;
    const Check check = checkNewNumber(*buddy_, text, &n);
    if (check == Check::Empty) {
        return false;
    }
    if (check != Check::Accepted) {
        const auto [title, message] = refusalTexts(check);
        showInformationAlert(loc(title), loc(message).arg(formattedPhoneNumberFromText(n)));
        return false;
    }
    buddy_->addContactPhoneNumber(n);
    if (notifyDelegate && didChoosePhoneNumber) {
        didChoosePhoneNumber(n);
    }
    return true;
}

void BuddyPhoneNumbersManager::showInformationAlert(const QString& title, const QString& message) {
    auto* alert = new platform::ui::AlertView(title, message, loc(QStringLiteral("OK")));
    alert->setObjectName(QStringLiteral("phoneNumberRefusal"));
    alert->show(window_);
}

} // namespace profiles
