// A form made from a property-list description: sections of fields, each a text input, a hidden text
// input, a choice on another screen ("select"), a date or list picker, or a view of the delegate's
// ("custom"). The loader answers the table, keeps one cell a field, gives and takes the values by field
// id, moves the focus from field to field and shows an error message under the rows that a check
// flags. Main thread.
#pragma once

#include "platform/foundation/propertylist.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace accounts {

using platform::propertyListValue;

class TableFieldsLoader : public QObject,
                          public platform::ui::TableDataSource,
                          public platform::ui::TableDelegate {
    Q_OBJECT
public:
    struct Delegate {
        std::function<QWidget*(const QString& fieldId)> customViewForName;
        std::function<void(const QString& fieldId)> customActionForField;
        std::function<void(const QString& fieldId)> showPickerForField;
        std::function<void(const QString& fieldId)> showDatePickerForField;
        std::function<void(const QString& fieldId)> customFieldBecomesFirstResponder;
        // Return in a text input.
        std::function<void(QLineEdit* field)> returnPressed;
    };

    // `resource` names the description among the app's resources (":/forms/NAME").
    TableFieldsLoader(const QString& resource, Delegate delegate, QObject* parent = nullptr);
    ~TableFieldsLoader() override;

    const QVariantList& fields();
    QVariantMap fieldForIndexPath(platform::ui::IndexPath index);
    std::optional<platform::ui::IndexPath> indexPathForFieldId(const QString& fieldId);
    platform::ui::TableCell* cellForFieldId(const QString& fieldId);
    QLineEdit* textFieldForFieldId(const QString& fieldId);
    // The field's text; null for an unknown id.
    QString valueForFieldId(const QString& fieldId);
    void setValue(const QString& value, const QString& fieldId);
    // The message shows under every row whose flag shares a bit with `flags`.
    void setMessage(const QString& message, unsigned flags);
    QString message() const { return message_; }
    unsigned messageFlags() const { return flags_; }
    std::optional<platform::ui::IndexPath> indexPathForFieldFlag(unsigned flags);
    // The focus goes to the field after `fieldId`: a text input takes it, a picker or choice opens,
    // a custom row is handed to the delegate. False after the last field.
    bool nextResponder(const QString& fieldId);
    void setTable(platform::ui::TableView* table) { table_ = table; }

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableCell* cell,
                         platform::ui::IndexPath index) override;

private:
    void load();
    platform::ui::TableCell* makeCell(const QVariantMap& field);
    void activate(const QVariantMap& field);
    QLabel* messageLabel(const QString& fieldId);
    int messageHeight(int width) const;
    int valueHeight(platform::ui::TableCell* cell, int tableWidth) const;

    QString resource_;
    Delegate delegate_;
    QVariantList fields_;
    bool loaded_ = false;
    QHash<QString, QPointer<platform::ui::TableCell>> cells_;
    QHash<QString, QPointer<QLabel>> messages_;
    QString message_;
    unsigned flags_ = 0;
    QPointer<platform::ui::TableView> table_;
};

} // namespace accounts
