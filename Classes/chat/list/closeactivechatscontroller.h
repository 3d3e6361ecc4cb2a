// The setting of how long a chat without new messages stays in the chat list: never, or 30 days, 7 days,
// 3 days or 24 hours. The choice is stored at once under "closeInactiveChats" as [interval, format key,
// number]; the chat collection's sweep reads the interval. Main thread.
#pragma once

#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tableview.h"

#include <QList>
#include <QString>

class CloseActiveChatsController : public uikit::BaseViewController,
                                   public platform::ui::TableDataSource,
                                   public platform::ui::TableDelegate {
    Q_OBJECT
public:
    struct Choice {
        int interval; // seconds; 0: never
        QString formatKey;
        int number;
    };
    static const QList<Choice>& choices();
    // "After %d Days" with 30 in the user's language.
    static QString labelForChoice(const Choice& choice);

    CloseActiveChatsController();

    // The row of the stored interval; 0 when none matches.
    int checkForSelectedIndex() const;
    int checkedRow() const { return lastRow_; }
    platform::ui::TableView* table() const { return table_; }

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCellChecked(platform::ui::TableCell* cell, bool checked);

    platform::ui::TableView* table_ = nullptr;
    int lastRow_ = 0;
};
