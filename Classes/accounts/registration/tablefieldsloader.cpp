#include "Classes/accounts/registration/tablefieldsloader.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/utils/utils.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace accounts {

namespace {

constexpr int kRowHeight = 50;
constexpr int kHeaderHeight = 60;
// The width that a row's label and margins take from a value's text, and the most a value's text grows.
constexpr int kValueInset = 140;
constexpr int kValueMaxHeight = 200;

} // namespace

TableFieldsLoader::TableFieldsLoader(const QString& resource, Delegate delegate, QObject* parent)
    : QObject(parent), resource_(resource), delegate_(std::move(delegate)) {}

TableFieldsLoader::~TableFieldsLoader() {
    for (const QPointer<platform::ui::TableCell>& cell : std::as_const(cells_)) {
        delete cell.data();
    }
}

const QVariantList& TableFieldsLoader::fields() {
    load();
    return fields_;
}

void TableFieldsLoader::load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    QFile file(resource_);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const std::optional<QVariant> root = propertyListValue(file.readAll());
    if (!root) {
        return;
    }
    for (const QVariant& section : root->toList()) {
        const QVariantMap s = section.toMap();
        if (s.value(QStringLiteral("fields")).toList().isEmpty()) {
            continue;
        }
        fields_ << s;
        for (const QVariant& f : s.value(QStringLiteral("fields")).toList()) {
            const QVariantMap field = f.toMap();
            const QString id = field.value(QStringLiteral("fieldId")).toString();
            delete cells_.value(id).data();
            cells_.insert(id, makeCell(field));
        }
    }
}

platform::ui::TableCell* TableFieldsLoader::makeCell(const QVariantMap& field) {
    const QString type = field.value(QStringLiteral("type")).toString();
    const QString id = field.value(QStringLiteral("fieldId")).toString();
    const QString label = uikit::loc(field.value(QStringLiteral("loc_name_key")).toString());
    platform::ui::TableCell* cell = nullptr;
    if (type == QLatin1String("string") || type == QLatin1String("secret")) {
        auto* input = new uikit::TextInputCell;
        input->textLabel()->setText(label);
        QLineEdit* edit = input->textField();
        edit->setObjectName(id);
        edit->setAccessibleName(label);
        if (type == QLatin1String("secret")) {
            edit->setEchoMode(QLineEdit::Password);
        }
        if (field.value(QStringLiteral("lowerCase")).toBool()) {
            edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhPreferLowercase);
        }
        input->setMargins(QMargins(15, 0, 15, 0));
        connect(edit, &QLineEdit::returnPressed, this, [this, edit] {
            if (delegate_.returnPressed) {
                delegate_.returnPressed(edit);
            }
        });
        cell = input;
    } else if (type == QLatin1String("select") || type == QLatin1String("picker") ||
               type == QLatin1String("date")) {
        auto* choice = new uikit::KVPickerCell;
        choice->textLabel()->setText(label);
        choice->detailTextLabel()->setText(uikit::loc(field.value(QStringLiteral("placeholder")).toString()));
        choice->detailTextLabel()->setWordWrap(true);
        choice->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        choice->setAccessibleName(label);
        // From the keyboard the row does what a tap on it does.
        connect(choice, &uikit::KVPickerCell::keyActivated, this, [this, field] { activate(field); });
        cell = choice;
    } else {
        cell = new platform::ui::TableCell;
        cell->setBackgroundColor(Qt::transparent);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        if (delegate_.customViewForName) {
            if (QWidget* view = delegate_.customViewForName(id)) {
                auto* layout = new QVBoxLayout(cell->contentView());
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(view);
                cell->setMinimumHeight(view->sizeHint().height());
            }
        }
    }
    cell->setObjectName(QStringLiteral("field_") + id);
    if (type != QLatin1String("custom")) {
        cell->setBackgroundColor(Qt::white);
    }
    return cell;
}

QVariantMap TableFieldsLoader::fieldForIndexPath(platform::ui::IndexPath index) {
    return fields()
        .value(index.section)
        .toMap()
        .value(QStringLiteral("fields"))
        .toList()
        .value(index.row)
        .toMap();
}

std::optional<platform::ui::IndexPath> TableFieldsLoader::indexPathForFieldId(const QString& fieldId) {
    const QVariantList& sections = fields();
    for (int s = 0; s < sections.size(); ++s) {
        const QVariantList rows = sections.at(s).toMap().value(QStringLiteral("fields")).toList();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r).toMap().value(QStringLiteral("fieldId")).toString() == fieldId) {
                return platform::ui::IndexPath{s, r};
            }
        }
    }
    return std::nullopt;
}

std::optional<platform::ui::IndexPath> TableFieldsLoader::indexPathForFieldFlag(unsigned flags) {
    const QVariantList& sections = fields();
    for (int s = 0; s < sections.size(); ++s) {
        const QVariantList rows = sections.at(s).toMap().value(QStringLiteral("fields")).toList();
        for (int r = 0; r < rows.size(); ++r) {
            if (rows.at(r).toMap().value(QStringLiteral("fieldFlag")).toUInt() & flags) {
                return platform::ui::IndexPath{s, r};
            }
        }
    }
    return std::nullopt;
}

platform::ui::TableCell* TableFieldsLoader::cellForFieldId(const QString& fieldId) {
    load();
    return cells_.value(fieldId);
}

QLineEdit* TableFieldsLoader::textFieldForFieldId(const QString& fieldId) {
    auto* input = qobject_cast<uikit::TextInputCell*>(cellForFieldId(fieldId));
    return input ? input->textField() : nullptr;
}

QString TableFieldsLoader::valueForFieldId(const QString& fieldId) {
    platform::ui::TableCell* cell = cellForFieldId(fieldId);
    if (!cell) {
        return {};
    }
    if (QLineEdit* edit = textFieldForFieldId(fieldId)) {
        return edit->text();
    }
    return cell->detailTextLabel()->text();
}

void TableFieldsLoader::setValue(const QString& value, const QString& fieldId) {
    platform::ui::TableCell* cell = cellForFieldId(fieldId);
    if (!cell) {
        return;
    }
    if (QLineEdit* edit = textFieldForFieldId(fieldId)) {
        edit->setText(value);
    } else {
        cell->detailTextLabel()->setText(value);
    }
    if (table_) {
        table_->reloadData();
    }
}

int TableFieldsLoader::messageHeight(int width) const {
    if (message_.isEmpty()) {
        return 18;
    }
    QFont font;
    font.setPixelSize(12);
    return QFontMetrics(font)
               .boundingRect(QRect(0, 0, std::max(50, width - 24), 1000), Qt::TextWordWrap, message_)
               .height() +
           18;
}

// A row holding a value text is as high as that text, laid out in the form's font beside the label, plus
// 30; at most 200 for the text.
int TableFieldsLoader::valueHeight(platform::ui::TableCell* cell, int tableWidth) const {
    if (!cell || qobject_cast<uikit::TextInputCell*>(cell) || cell->detailTextLabel()->text().isEmpty()) {
        return kRowHeight;
    }
    const QFont font = uikit::AppearanceManager::sharedManager()
                           .fontForKey(QStringLiteral("kAppearance_FormLabelFont"))
                           .value_or(cell->detailTextLabel()->font());
    const QRect bound =
        QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, tableWidth - kValueInset), kValueMaxHeight),
                                        Qt::TextWordWrap, cell->detailTextLabel()->text());
    return std::min(bound.height(), kValueMaxHeight) + 30;
}

QLabel* TableFieldsLoader::messageLabel(const QString& fieldId) {
    if (QLabel* label = messages_.value(fieldId)) {
        return label;
    }
    platform::ui::TableCell* cell = cellForFieldId(fieldId);
    if (!cell) {
        return nullptr;
    }
    auto* label = new QLabel(cell);
    label->setObjectName(QStringLiteral("fieldMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(
        QStringLiteral("color: rgb(200,30,30); font-size: 12px; background: rgb(240,240,240);"
                       " padding: 2px 10px;"));
    messages_.insert(fieldId, label);
    return label;
}

void TableFieldsLoader::setMessage(const QString& message, unsigned flags) {
    message_ = message;
    flags_ = flags;
    for (const QVariant& section : fields()) {
        for (const QVariant& f : section.toMap().value(QStringLiteral("fields")).toList()) {
            const QVariantMap field = f.toMap();
            const QString id = field.value(QStringLiteral("fieldId")).toString();
            const bool marked = field.value(QStringLiteral("fieldFlag")).toUInt() & flags;
            if (QLabel* label = marked ? messageLabel(id) : messages_.value(id).data()) {
                label->setText(marked ? message : QString());
                label->setVisible(marked);
            }
            if (QLineEdit* edit = textFieldForFieldId(id)) {
                edit->setStyleSheet(marked ? QStringLiteral("color: rgb(200,30,30);") : QString());
            }
        }
    }
    if (table_) {
        table_->reloadData();
    }
}

bool TableFieldsLoader::nextResponder(const QString& fieldId) {
    const std::optional<platform::ui::IndexPath> at = indexPathForFieldId(fieldId);
    if (!at) {
        return false;
    }
    platform::ui::IndexPath next{at->section, at->row + 1};
    if (next.row >= fields().value(at->section).toMap().value(QStringLiteral("fields")).toList().size()) {
        next = {at->section + 1, 0};
    }
    if (next.section >= fields().size()) {
        return false;
    }
    const QVariantMap field = fieldForIndexPath(next);
    const QString type = field.value(QStringLiteral("type")).toString();
    const QString id = field.value(QStringLiteral("fieldId")).toString();
    if (table_) {
        table_->scrollToRow(next, platform::ui::ScrollPosition::Top, true);
    }
    if (QLineEdit* edit = textFieldForFieldId(id)) {
        edit->setFocus(Qt::TabFocusReason);
    } else if (type == QLatin1String("custom")) {
        if (delegate_.customFieldBecomesFirstResponder) {
            delegate_.customFieldBecomesFirstResponder(id);
        }
    } else {
        activate(field);
    }
    return true;
}

void TableFieldsLoader::activate(const QVariantMap& field) {
    const QString type = field.value(QStringLiteral("type")).toString();
    const QString id = field.value(QStringLiteral("fieldId")).toString();
    if (type == QLatin1String("select")) {
        if (delegate_.customActionForField) {
            delegate_.customActionForField(id);
        }
    } else if (type == QLatin1String("picker")) {
        if (delegate_.showPickerForField) {
            delegate_.showPickerForField(id);
        }
    } else if (type == QLatin1String("date")) {
        if (delegate_.showDatePickerForField) {
            delegate_.showDatePickerForField(id);
        }
    }
}

int TableFieldsLoader::numberOfSections(platform::ui::TableView&) const {
    const_cast<TableFieldsLoader*>(this)->load();
    return int(fields_.size());
}

int TableFieldsLoader::numberOfRows(platform::ui::TableView&, int section) const {
    return int(fields_.value(section).toMap().value(QStringLiteral("fields")).toList().size());
}

platform::ui::TableCell* TableFieldsLoader::cellForRow(platform::ui::TableView& table,
                                                       platform::ui::IndexPath index) {
    const QString id = fieldForIndexPath(index).value(QStringLiteral("fieldId")).toString();
    platform::ui::TableCell* cell = cellForFieldId(id);
    if (!cell) {
        return new platform::ui::TableCell;
    }
    if (QLabel* label = messages_.value(id)) {
        const int h = !label->isHidden()
                          ? messageHeight(table.width() - 2 * int(uikit::Utils::groupedTableViewMargin()))
                          : 0;
        const int width = table.width() - 2 * int(uikit::Utils::groupedTableViewMargin());
        label->setGeometry(0, heightForRow(table, index) - h, width, h);
        label->raise();
        // The label and the field keep to the row above the message, where they stand without one.
        if (auto* input = qobject_cast<uikit::TextInputCell*>(cell)) {
            input->setMargins(QMargins(15, 0, 15, h));
        }
    }
    return cell;
}

int TableFieldsLoader::heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    const QVariantMap field = fieldForIndexPath(index);
    const QString id = field.value(QStringLiteral("fieldId")).toString();
    int height = kRowHeight;
    if (field.value(QStringLiteral("type")).toString() == QLatin1String("custom")) {
        platform::ui::TableCell* cell = cellForFieldId(id);
        height = cell ? std::max(cell->minimumHeight(), 20) : kRowHeight;
    } else {
        height = valueHeight(cellForFieldId(id), table.width());
    }
    if (flags_ & field.value(QStringLiteral("fieldFlag")).toUInt()) {
        height += messageHeight(table.width() - 2 * int(uikit::Utils::groupedTableViewMargin()));
    }
    return height;
}

int TableFieldsLoader::heightForHeader(platform::ui::TableView&, int section) {
    return uikit::loc(fields().value(section).toMap().value(QStringLiteral("loc_name_key")).toString())
                   .isEmpty()
               ? 0
               : kHeaderHeight;
}

QWidget* TableFieldsLoader::viewForHeader(platform::ui::TableView&, int section) {
    const QString key = fields().value(section).toMap().value(QStringLiteral("loc_name_key")).toString();
    if (key.isEmpty()) {
        return nullptr;
    }
    auto* label = new QLabel(uikit::loc(key));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral(
        "color: rgb(60,80,110); font-size: 16px; font-weight: bold; background: transparent;"));
    return label;
}

void TableFieldsLoader::willDisplayCell(platform::ui::TableView&, platform::ui::TableCell* cell,
                                        platform::ui::IndexPath index) {
    // A view of the delegate's stands on the background, without the rows' frame.
    if (fieldForIndexPath(index).value(QStringLiteral("type")).toString() == QLatin1String("custom")) {
        cell->setGroupPosition(platform::ui::TableCell::GroupPosition::None);
    }
    const QString id = fieldForIndexPath(index).value(QStringLiteral("fieldId")).toString();
    if (QLabel* label = messages_.value(id); label && !label->isHidden()) {
        label->raise();
    }
}

void TableFieldsLoader::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    activate(fieldForIndexPath(index));
}

} // namespace accounts
