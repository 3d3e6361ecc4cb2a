// The form in which the user describes a new place (name, street, city, state, ZIP, phone) as a screen
// over YAVLocationAddLocationForm: each field keeps to its limit as it is typed, the phone shows itself
// formatted, Add is enabled once the place has a name and hands the cleaned place to `onSave`. Pushed by
// the places list; nothing in the app opens that list. Main thread.
#pragma once

#include "Classes/location/older/addlocationform.h"
#include "Classes/uikit/tables/generictable.h"

#include <functional>

namespace platform::ui {
class BarItem;
}

class YAVLocationAddLocationTableViewController : public uikit::JEQWrappedGenericTableViewController {
    Q_OBJECT
public:
    YAVLocationAddLocationTableViewController();
    void updateWithName(const QString& name, const QVariantMap& input);
    void setHighlightRequiredFields(bool on);
    YAVLocationAddLocationForm& form() { return form_; }
    QLineEdit* field(YAVLocationAddLocationForm::Field field) const;
    platform::ui::BarItem* addButton() const { return add_; }
    std::function<void(const QVariantMap& place)> onSave;

    QString titleForFooter(platform::ui::TableView&, int section) const override;

protected:
    uikit::TableGroups constructTableGroups() override;

private:
    QLineEdit* makeField(YAVLocationAddLocationForm::Field field, const QString& placeholder,
                         uikit::TextInputCell* cell);
    QLineEdit* setUpField(YAVLocationAddLocationForm::Field field, const QString& placeholder,
                          QLineEdit* edit);
    void refill();

    YAVLocationAddLocationForm form_;
    platform::ui::BarItem* add_ = nullptr;
    QHash<int, QPointer<QLineEdit>> fields_;
    std::shared_ptr<uikit::TextInputCellController> name_;
    std::shared_ptr<uikit::TextInputCellController> street_;
    std::shared_ptr<uikit::MultiCellController> cityStateZip_;
    std::shared_ptr<uikit::TextInputCellController> phone_;
};
