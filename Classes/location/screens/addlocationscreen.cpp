/*
 * Shows the form for adding a location, and a table cell for a person with picture and name. The
 * table controller owns the line edits, but form_ holds the real values: each user edit is put to
 * it as a replacement, and the edit then shows what it accepted. MoodlineAddLocation wraps that
 * controller in a navigation stack, fills it when it appears, and on Add either marks the required
 * fields or posts the output as a notification.
 */
#include "Classes/location/screens/addlocationscreen.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/urlimageview.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/baritem.h"
#include "platform/ui/style.h"

#include <QLabel>
#include <QLineEdit>

using Field = YAVLocationAddLocationForm::Field;

YAVLocationAddLocationTableViewController::YAVLocationAddLocationTableViewController() {
    setObjectName(QStringLiteral("addLocation"));
    setTitle(uikit::loc(QStringLiteral("Add Location")));
    add_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Add")), this);
    add_->setKind(platform::ui::BarItem::Kind::Done);
    // Stays off until the form says it may be used, asked after an edit of the name and in
    // refill().
    add_->setEnabled(false);
    QObject::connect(add_, &platform::ui::BarItem::triggered, this, [this] {
        if (onSave) {
            onSave(form_.outputLocationInfo());
        }
    });
    setRightItem(add_);
    name_ = std::make_shared<uikit::TextInputCellController>(int(Field::Name));
    makeField(Field::Name, QStringLiteral("Name"), name_->cell());
    street_ = std::make_shared<uikit::TextInputCellController>(int(Field::Street));
    makeField(Field::Street, QStringLiteral("Street"), street_->cell());
    cityStateZip_ = std::make_shared<uikit::MultiCellController>();
    uikit::MultiCell* row = cityStateZip_->multiCell();
    // The three edits share one row; their shares of 50, 20 and 30 make 100 together.
    const std::pair<Field, double> items[] = {{Field::City, 50.0}, {Field::State, 20.0}, {Field::Zip, 30.0}};
    row->cellMargins = QMargins(10, 0, 10, 0);
    for (const auto& [item, share] : items) {
        auto* edit = new QLineEdit;
        edit->setFrame(false);
        // Takes the name cell's font, so these bare edits match the fields that come with a cell
        // of their own.
        edit->setFont(name_->cell()->textField()->font());
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: black; }"));
        setUpField(item,
                   item == Field::City    ? QStringLiteral("City")
                   : item == Field::State ? QStringLiteral("State")
                                          : QStringLiteral("ZIP"),
                   edit);
        if (item == Field::Zip) {
            // Only a hint for input methods; what the field accepts is still decided by the form.
            edit->setInputMethodHints(Qt::ImhDigitsOnly);
        }
        row->addCell(edit, int(item), share);
    }
    phone_ = std::make_shared<uikit::TextInputCellController>(int(Field::Phone));
    makeField(Field::Phone, QStringLiteral("Phone"), phone_->cell())
        ->setInputMethodHints(Qt::ImhDialableCharactersOnly);
}

QLineEdit* YAVLocationAddLocationTableViewController::makeField(Field which, const QString& placeholder,
                                                                uikit::TextInputCell* cell) {
    return setUpField(which, placeholder, cell->textField());
}

QLineEdit* YAVLocationAddLocationTableViewController::setUpField(Field which, const QString& placeholder,
                                                                 QLineEdit* edit) {
    edit->setObjectName(QStringLiteral("addLocationField%1").arg(int(which)));
    edit->setPlaceholderText(uikit::loc(placeholder));
    edit->setAccessibleName(uikit::loc(placeholder));
    // Keyed by the field's number, which lets refill() turn each key back into a Field.
    fields_.insert(int(which), edit);
    // The form decides what each change may be.
    QObject::connect(edit, &QLineEdit::textEdited, this, [this, which, edit](const QString& typed) {
        const QString before = form_.text(which);
        // Qt gives only the whole new text, so the change is rebuilt from the common start; all
        // that follows counts as replaced. From "Main St" to "Main 5 St" the common start is 5
        // characters, 2 are removed and "5 St" is inserted. From "Paris" to "Pari" it is 4, with 1
        // removed and nothing inserted.
        const int common = [&] {
            int i = 0;
            while (i < before.size() && i < typed.size() && before[i] == typed[i]) {
                ++i;
            }
            return i;
        }();
        const int removed = int(before.size()) - common;
        const QString inserted = typed.mid(common);
        form_.shouldChangeCharacters(which, common, std::max(0, removed), inserted);
        // A refused change puts the text back; the phone shows itself formatted.
        if (form_.text(which) != typed) {
            const QSignalBlocker block(edit);
            edit->setText(form_.text(which));
        }
        if (which == Field::Name) {
            add_->setEnabled(form_.isAddEnabled());
        }
    });
    QObject::connect(edit, &QLineEdit::editingFinished, this, [this, which, edit] {
        // The form may still change the text once the field is left, so it is compared and shown
        // again.
        form_.didEndEditing(which);
        if (edit->text() != form_.text(which)) {
            edit->setText(form_.text(which));
        }
    });
    return edit;
}

QLineEdit* YAVLocationAddLocationTableViewController::field(Field which) const {
    // Null for a field that has no edit here.
    return fields_.value(int(which));
}

// Copies the form's texts into the edits without asking shouldChangeCharacters(), since they are
// the form's own.
void YAVLocationAddLocationTableViewController::refill() {
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
        if (it.value()) {
            it.value()->setText(form_.text(Field(it.key())));
        }
    }
    add_->setEnabled(form_.isAddEnabled());
}

void YAVLocationAddLocationTableViewController::updateWithName(const QString& name,
                                                               const QVariantMap& input) {
    // The form changes first: both the edits and the reloaded table read from it.
    form_.updateWithName(name, input);
    refill();
    updateAndReload();
}

void YAVLocationAddLocationTableViewController::setHighlightRequiredFields(bool on) {
    form_.setHighlightRequiredFields(on);
    // The footer text comes from the form, so the table has to ask for it again.
    updateAndReload();
}

QString YAVLocationAddLocationTableViewController::titleForFooter(platform::ui::TableView&,
                                                                  int section) const {
    // Section 0 is the name's group in constructTableGroups(); the two must change together.
    return section == 0 ? form_.requiredFooter() : QString();
}

uikit::TableGroups YAVLocationAddLocationTableViewController::constructTableGroups() {
    // The country is kept in the form but not shown.
    return {{name_}, {street_, cityStateZip_}, {phone_}};
}

MoodlineAddLocation::MoodlineAddLocation() : form_(new YAVLocationAddLocationTableViewController) {
    setObjectName(QStringLiteral("moodlineAddLocation"));
    cancel_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Cancel")), form_);
    cancel_->setObjectName(QStringLiteral("addLocationCancel"));
    QObject::connect(cancel_, &platform::ui::BarItem::triggered, this, [this] { onCancel(); });
    form_->setLeftItem(cancel_);
    // onSave is a plain function, not a connection that ends with this object, so the guard covers
    // a form that calls it after the stack has gone.
    QPointer<MoodlineAddLocation> self(this);
    form_->onSave = [self](const QVariantMap& output) {
        if (self) {
            self->onSave(output);
        }
    };
    push(form_, false);
}

void MoodlineAddLocation::viewWillAppear(bool animated) {
    NavigationStack::viewWillAppear(animated);
    // Filled on each appearance and not in the constructor, so values of name_ and info_ set in
    // between still reach the form.
    form_->updateWithName(name_, info_);
}

void MoodlineAddLocation::onCancel() {
    dismiss(true);
}

void MoodlineAddLocation::onSave(const QVariantMap& output) {
    // Without a name nothing is posted; the form stays open with its required fields marked.
    if (output.value(QStringLiteral("name")).toString().isEmpty()) {
        form_->setHighlightRequiredFields(true);
        return;
    }
    form_->setHighlightRequiredFields(false);
    // The output travels as the notification's data with this stack as sender. Closing the screen
    // is not done here.
    platform::NotificationCenter::instance().post(kNotificationAddLocationWithName, this, output);
}

MoodlineLikeTableViewCell::MoodlineLikeTableViewCell(const QString& reuseIdentifier)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier) {
    picture_ = new uikit::URLImageView(contentView());
    picture_->setObjectName(QStringLiteral("likePicture"));
    // layoutContent() gives the picture a fixed square, which an image of another size must not
    // change.
    picture_->setResizeFrameToImage(false);
    // Until the picture has come, and for a person without one.
    picture_->setPlaceholder(uikit::Artwork::image(QStringLiteral("moodline_photo_placeholder"), 2));
    name_ = new QLabel(contentView());
    name_->setObjectName(QStringLiteral("likeName"));
    // A name is shown as typed; otherwise the label could take one that looks like markup for rich
    // text.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(platform::ui::Style::makeFont(16, QFont::Bold));
    platform::ui::Style::setTextColor(name_, QColor(56, 84, 135));
}

void MoodlineLikeTableViewCell::setupCell(const std::optional<QVariantMap>& person) {
    if (!person) {
        return;
    }
    picture_->setURLString(person->value(QStringLiteral("buddyIcon")).toString());
    // The full name is kept apart because the label may hold a shortened one; the accessible name
    // is always set from the full one.
    fullName_ = person->value(QStringLiteral("displayName")).toString();
    name_->setText(fullName_);
    setAccessibleName(fullName_);
    layoutContent();
}

void MoodlineLikeTableViewCell::layoutContent() {
    TableCell::layoutContent();
    const QRect r = contentView()->rect();
    // Leaves 5 pixels above and below. A row 44 high and 320 wide gives a side of 34, a name
    // starting at 54 and room for 261. Very small rows are held at 0.
    const int side = std::max(0, r.height() - 10);
    picture_->setGeometry(5, 5, side, side);
    // The name keeps its natural size, centred on the picture; a name longer than the row ends in an
    // ellipsis.
    const int left = side + 20;
    const int room = std::max(0, r.width() - left - 5);
    // Shortened from fullName_ and not from the label's text, so a row that grows wider gets its
    // full name back.
    name_->setText(name_->fontMetrics().elidedText(fullName_, Qt::ElideRight, room));
    // Measured after the text is set, so the size is that of the shortened name.
    const QSize natural = name_->sizeHint();
    name_->setGeometry(left, qRound(5 + side / 2.0 - natural.height() / 2.0), std::min(natural.width(), room),
                       natural.height());
}
