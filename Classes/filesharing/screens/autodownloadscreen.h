// The choice of when received photos and videos download by themselves: "Never", "Wi-Fi only" or
// "Always", top to bottom, the current one checked. A choice is stored at once through the file agent and
// closes the screen. No screen offers it yet; it works when pushed onto a navigation stack. Main thread.
#pragma once

#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tableview.h"

#include <QString>

class AutoDownloadFileViewController : public uikit::BaseViewController,
                                       public platform::ui::TableDataSource,
                                       public platform::ui::TableDelegate {
    Q_OBJECT
public:
    AutoDownloadFileViewController();

    // 1 "Always", 2 "Wi-Fi only", 3 "Never", in the user's language; empty for any other mode.
    static QString autoDownloadModeText(int mode);
    static int row2Mode(int row);
    static int mode2Index(int mode);
    platform::ui::TableView* table() const { return table_; }

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    platform::ui::TableView* table_ = nullptr;
};
