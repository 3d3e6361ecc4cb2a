// The screens of IM forwarding to SMS: the settings (the switch, the registered numbers, the notify
// mode), registering a number, and confirming it with the code the service sent. Their logic is in the
// presenters of smsnotifications.h; these draw it and take the taps. Nothing in the app opens them yet.
// Main thread.
#pragma once

#include "Classes/websession/smsnotifications.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QPointer>

class QLineEdit;
namespace uikit {
class SwitchInputCell;
}
namespace platform::ui {
class BarItem;
}

// Implements the data source and the delegate of a table itself, so that counts, titles, cells and
// taps are answered by one object that can read the presenter directly. The counts, cellForRow and
// didSelectRow have to agree on one layout of sections and rows; a change to one of them means
// checking the others.
class SMSNotifications : public platform::ui::Screen,
                         public platform::ui::TableDataSource,
                         public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SMSNotifications();
    ~SMSNotifications() override;
    // The reference points at a member, so it is valid only as long as the screen lives.
    SMSNotificationsPresenter& presenter() { return presenter_; }
    platform::ui::TableView* tableView() const { return table_; }

    int numberOfSections(platform::ui::TableView&) const override;
    int numberOfRows(platform::ui::TableView&, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView&, int section) const override;
    QString titleForFooter(platform::ui::TableView&, int section) const override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    // Held by value: it is destroyed before the Screen base is, so nothing that the base tears
    // down afterwards may still call into it.
    SMSNotificationsPresenter presenter_;
    platform::ui::TableView* table_ = nullptr;
    // Turns null by itself once the cell is destroyed, so it has to be tested before use.
    QPointer<uikit::SwitchInputCell> switchCell_;
};

class SMSNotificationsAddPhoneNumber : public platform::ui::Screen,
                                       public platform::ui::TableDataSource,
                                       public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SMSNotificationsAddPhoneNumber();
    SMSNotificationsAddPhoneNumberPresenter& presenter() { return presenter_; }
    QLineEdit* phoneNumber() const { return field_; }
    platform::ui::BarItem* saveButton() const { return save_; }

    platform::ui::TableView* tableView() const { return table_; }

    // The number, then the terms of service when the service names a page for them.
    int numberOfSections(platform::ui::TableView&) const override;
    // The same single row for whatever section is asked, so the section number alone identifies a
    // row, and the terms come and go through the section count.
    int numberOfRows(platform::ui::TableView&, int) const override { return 1; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForFooter(platform::ui::TableView&, int section) const override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    void update();
    void showFailure(const QString& title);

    SMSNotificationsAddPhoneNumberPresenter presenter_;
    platform::ui::TableView* table_ = nullptr;
    QPointer<platform::ui::TableCell> cell_;
    // Starts null, and there may be no terms section at all, so code that uses it must allow for
    // null.
    QPointer<platform::ui::TableCell> termsCell_;
    // A plain pointer, unlike the cells above: it is not cleared when the widget is destroyed and
    // must not be used past the widget's life.
    QLineEdit* field_ = nullptr;
    platform::ui::BarItem* save_ = nullptr;
    bool leaving_ = false;
};

class SMSNotificationsConfCode : public platform::ui::Screen,
                                 public platform::ui::TableDataSource,
                                 public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // Explicit, so that a bare string never turns into a confirmation screen by implicit
    // conversion.
    explicit SMSNotificationsConfCode(const QString& number);
    SMSNotificationsConfCodePresenter& presenter() { return presenter_; }
    QLineEdit* confCode() const { return field_; }
    platform::ui::BarItem* doneButton() const { return done_; }

    // Two sections of one row each, whatever the state: the section index alone tells the rows
    // apart in cellForRow and didSelectRow.
    int numberOfSections(platform::ui::TableView&) const override { return 2; }
    int numberOfRows(platform::ui::TableView&, int) const override { return 1; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForFooter(platform::ui::TableView&, int section) const override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    void update();
    void cancel();

    SMSNotificationsConfCodePresenter presenter_;
    platform::ui::TableView* table_ = nullptr;
    QPointer<platform::ui::TableCell> codeCell_;
    QPointer<platform::ui::TableCell> resendCell_;
    QLineEdit* field_ = nullptr;
    platform::ui::BarItem* done_ = nullptr;
};
