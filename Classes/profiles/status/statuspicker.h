// The status picker of one account: a basic status (online, away, invisible, offline ...) or a mood
// with an icon and an optional text. The profile tab opens it with both lists, an account's own screen
// with the moods only. The change goes to the status control; the picker closes itself 0.25 s after a
// choice. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tableview.h"

#include <QPointer>

#include "Classes/uikit/panels/modalpanels.h"

namespace profiles {

// The name of a mood: the app's text for its number, else the network's own title.
QString moodName(int number, const QString& titleKey);

class StatusViewController : public uikit::BaseViewController,
                             public platform::ui::TableDataSource,
                             public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kCloseDelayMs = 250;
    static constexpr int kKvimMoodLength = 32;
    static constexpr int kUvoMoodLength = 256;

    // Null for an account of another network.
    static StatusViewController* viewControllerForProfile(const AccountPtr& account, bool onlyExtended);
    StatusViewController(const AccountPtr& account, bool onlyExtended);

    bool isKVIM() const { return kvim_; }
    bool onlyExtended() const { return onlyExtended_; }
    platform::ui::TableView* tableView() const { return table_; }
    // The status number of a mood row.
    int extStatusNumber(int row) const;
    // The mood text editor while it is open.
    uikit::KVModalTextInputController* moodInput() const { return input_; }
    // The text typed for a mood: KVIM gives an empty text the mood's own name.
    QString moodTitle(int number, const QString& typed) const;

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    bool isExtendedSection(int section) const { return onlyExtended_ || section == 1; }
    void chooseBasic(int row);
    void chooseExtended(int row);
    void closeSoon();
    void scrollToCurrentStatus();

    std::weak_ptr<OBJCIM_Profile> profile_;
    bool kvim_ = false;
    bool onlyExtended_ = false;
    platform::ui::TableView* table_ = nullptr;
    QPointer<uikit::KVModalTextInputController> input_;
};

} // namespace profiles
