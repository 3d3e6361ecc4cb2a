// Which phone number of a contact an SMS goes to: the choice among the contact's numbers, the alert
// that adds one (typed, or picked from the user's address book, a vCard file), and the app's rules of
// phone-number shape: what counts as a number, its normalised form (a Russian number with country
// code 7), its display format by country code, and the checks a number added to a contact must pass
// (not already this contact's, supported, not another contact's of the same account). The rules are
// pure functions; the manager, its alerts and its picker live on the main thread.
#pragma once

#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/addressbook/vcard.h"

#include "Classes/contacts/buddy.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/ui/tableview.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QToolButton;

namespace platform::ui {
class ActionSheet;
class NavigationStack;
class Window;
} // namespace platform::ui

namespace profiles {

// The alert that takes a new number: a field behind a "+" that takes digits (and the spaces, brackets
// and dashes people write them with), with the address-book key at its end. Cancel is button 0,
// Continue button 1.
class MCTextFieldAlertView : public uikit::KVTextInputAlert {
    Q_OBJECT
public:
    MCTextFieldAlertView(const QString& title, const QString& cancelTitle, const QString& continueTitle,
                         QWidget* parent = nullptr);
    // The key that opens the address book; hidden until a handler is set.
    QToolButton* addressBookButton() const { return addressBook_; }
    void setAddressBookHandler(std::function<void()> handler);

protected:
    void layoutBox() override;

private:
    QToolButton* addressBook_ = nullptr;
};

// The people of the user's address book with their numbers; a tap on a number hands it over, and the
// picker stays until the owner closes it. Without a book it offers to choose the vCard file.
class AddressBookPickerViewController : public uikit::BaseViewController,
                                        public platform::ui::TableDataSource,
                                        public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // The user default that remembers the vCard file of the address book.
    static inline const QString& kAddressBookFileKey = ABManager::kAddressBookFileKey;
    struct Entry {
        QString name;
        QString label;
        QString number;
    };
    explicit AddressBookPickerViewController(std::function<void(const QString& number)> picked);

    // Every number of every person of the vCard text, people in the file's order.
    static QList<Entry> entriesOfVCards(const QByteArray& text);
    // Reads the book from `path` off the main thread; once read, it is shown and remembered for next
    // time. A book that cannot be read, or is too large, is told when `tell` is set.
    void loadBook(const QString& path, bool tell);
    // Whether a book is being read.
    bool isLoading() const { return loading_ > 0; }
    const QList<Entry>& entries() const { return entries_; }
    platform::ui::TableView* tableView() const { return table_; }
    // The address book's picker turns as the app's rotation lock allows, whatever the screen below says.
    bool shouldRotateTo(platform::ui::Orientation orientation) const override;

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    void chooseFile();
    static QList<Entry> entriesOfBook(const VCardBook& book);

    std::function<void(const QString&)> picked_;
    QList<Entry> entries_;
    bool hasBook_ = false;
    int loading_ = 0;
    platform::ui::TableView* table_ = nullptr;
};

class BuddyPhoneNumbersManager : public QObject {
    Q_OBJECT
public:
    // The contact whose numbers are handled; nothing is shown for a null one.
    explicit BuddyPhoneNumbersManager(BuddyPtr buddy, QObject* parent = nullptr);
    ~BuddyPhoneNumbersManager() override;

    // What the manager tells its owner: the number to send to, or that the user backed out. The
    // navigation stack presents the address-book picker; without one the address-book key only
    // closes the alert.
    std::function<void(const QString& number)> didChoosePhoneNumber;
    std::function<void()> didCancel;
    std::function<platform::ui::NavigationStack*()> navigationStack;

    QStringList smsPhoneNumbers() const;
    // The entry point: the choice among the known numbers, or the add-number alert when there is none.
    void showPhoneNumberSelectMenu(platform::ui::Window* window = nullptr);
    void showSMSPhoneNumberActionSheetMenu(platform::ui::Window* window = nullptr);
    void processSMSPhoneNumberWithButtonIndex(int index);
    void showAddPhoneNumberAlertView();
    // Closes the alert without adding anything.
    void dismissTextFieldAlertView();
    void displayAddressBookPicker();
    // Checks the number (alerts say why it is refused) and stores it on the contact.
    bool addPhoneNumberFromText(const QString& text, bool notifyDelegate);

    platform::ui::ActionSheet* choiceSheet() const { return sheet_; }
    MCTextFieldAlertView* addAlert() const { return alert_; }
    AddressBookPickerViewController* addressBookPicker() const { return picker_; }

    // 10 to 20 decimal digits and nothing else.
    static bool isValidPhoneNumber(const QString& text);
    static QString digitsFromText(const QString& text);
    // Eleven digits with a leading 8 (the Russian trunk prefix) become 7 and the rest; ten digits get a
    // 7 in front; other numbers of eleven digits keep their own country code. Anything else is returned
    // as it is.
    static QString getMostAppropriatePhoneNumberFromText(const QString& text);
    static QString formattedPhoneNumberFromText(const QString& text);
    // Whether the core contact's own phones list holds this number, in whatever form either is written.
    static bool isPhoneNumberMappedToContact(const QString& number, const IMContactHandle& contact);

    enum class Check { Accepted, Empty, ExistsOnContact, Unsupported, ExistsOnOtherContact };
    // The checks of a number to add to `buddy`, in order; the normalised number goes to `normalised`.
    static Check checkNewNumber(const Buddy& buddy, const QString& text, QString* normalised = nullptr);
    // The alert's title and message keys for a refusal; the message text takes the formatted number as %1.
    static std::pair<QString, QString> refusalTexts(Check check);

private:
    void showInformationAlert(const QString& title, const QString& message);

    BuddyPtr buddy_;
    QPointer<platform::ui::ActionSheet> sheet_;
    QPointer<MCTextFieldAlertView> alert_;
    QPointer<AddressBookPickerViewController> picker_;
    platform::ui::Window* window_ = nullptr;
};

} // namespace profiles
