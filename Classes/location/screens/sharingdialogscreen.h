// The question who may see the shared location (nobody, the people on the user's list, everybody) as a
// screen: one checkmark among three rows, and Save, which announces the choice as the web IM session's
// permit/deny word and closes the screen. Nothing in the app opens it. Main thread.
#pragma once

#include "Classes/location/older/sharingdialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

namespace platform::ui {
class BarItem;
}

class LocationDialogController : public platform::ui::Screen,
                                 public platform::ui::TableDataSource,
                                 public platform::ui::TableDelegate {
    Q_OBJECT
public:
    LocationDialogController();
    LocationDialogModel& model() { return model_; }
    platform::ui::TableView* tableView() const { return table_; }
    platform::ui::BarItem* saveButton() const { return save_; }
    void onDone();

    int numberOfRows(platform::ui::TableView&, int) const override { return LocationDialogModel::kRowCount; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView&, int) const override;
    QString titleForFooter(platform::ui::TableView&, int) const override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewDidDisappear(bool animated) override;

private:
    LocationDialogModel model_;
    platform::ui::TableView* table_ = nullptr;
    platform::ui::BarItem* save_ = nullptr;
};
