// The form in which the user describes a new place (name, street, city, state, ZIP, phone) as a screen
// over YAVLocationAddLocationForm: each field keeps to its limit as it is typed, the phone shows itself
// formatted, Add is enabled once the place has a name and hands the cleaned place to `onSave`. Pushed by
// the places list, or shown on its own in MoodlineAddLocation; nothing in the app opens either. Also the
// activity stream's row of one person. Main thread.
#pragma once

#include "Classes/location/older/addlocationform.h"
#include "Classes/uikit/tables/generictable.h"
#include "platform/ui/navigationstack.h"

#include <functional>

namespace platform::ui {
class BarItem;
}
namespace uikit {
class URLImageView;
}
class QLabel;

// Posted by MoodlineAddLocation's save with the container as sender and the place as user info.
inline const QString kNotificationAddLocationWithName = QStringLiteral("kNotificationAddLocationWithName");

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

// The add-location form in a modal stack of its own: Cancel closes it, Add posts the described place
// (kNotificationAddLocationWithName) once it has a name, and shows the required field otherwise.
class MoodlineAddLocation : public platform::ui::NavigationStack {
    Q_OBJECT
public:
    MoodlineAddLocation();
    YAVLocationAddLocationTableViewController* tableViewController() const { return form_; }
    QString inputLocationName() const { return name_; }
    void setInputLocationName(const QString& name) { name_ = name; }
    QVariantMap inputLocationInfo() const { return info_; }
    void setInputLocationInfo(const QVariantMap& info) { info_ = info; }
    platform::ui::BarItem* cancelButton() const { return cancel_; }
    void onCancel();
    void onSave(const QVariantMap& output);

protected:
    void viewWillAppear(bool animated) override;

private:
    YAVLocationAddLocationTableViewController* form_;
    platform::ui::BarItem* cancel_ = nullptr;
    QString name_;
    QVariantMap info_;
};

// One person of an activity-stream list: the picture from "buddyIcon" and the "displayName" beside it.
class MoodlineLikeTableViewCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit MoodlineLikeTableViewCell(const QString& reuseIdentifier = {});
    void setupCell(const std::optional<QVariantMap>& person);
    uikit::URLImageView* picture() const { return picture_; }
    QLabel* nameLabel() const { return name_; }

protected:
    void layoutContent() override;

private:
    uikit::URLImageView* picture_;
    QLabel* name_;
    QString fullName_;
};
