/*
 * Turns a profile record into the rows of a read-only details table. BuddyDetails flattens the
 * record's first entry into display texts, most with a flag telling whether there is something to
 * show; the three construct methods then build the cells for the set flags into three lists. The
 * cells are made once, in loadView, and the table's callbacks hand out those same objects. Lists
 * without rows are no sections, so a section number has to go through listForSection before it
 * means a particular list. Editing is left to a web page opened under a signed address.
 */
#include "Classes/profiles/details/myprofiledetails.h"

#include "Classes/accounts/countries/selectcountry.h"
#include "Classes/accounts/registration/tablefieldsloader.h"
#include "Classes/contacts/countryinfo.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/config.h"
#include "platform/ui/baritem.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace profiles {

namespace {

QString loc(const QString& key) {
    return uikit::loc(key);
}

QVariant at(const QVariant& root, const QString& path) {
    return uikit::safeValueForKeyPath(root, path);
}

// The list is read from the resource on the first call and kept for the life of the process. A
// file that cannot be opened or parsed leaves it empty for good; phone numbers then merely get
// their plus sign.
QVariantList ituTable() {
    static const QVariantList table = [] {
        QFile file(QStringLiteral(":/forms/ITUDB.plist"));
        if (!file.open(QIODevice::ReadOnly)) {
            return QVariantList();
        }
        return accounts::propertyListValue(file.readAll()).value_or(QVariant()).toList();
    }();
    return table;
}

// The sign's own symbol.
QPixmap zodiacPicture(const QString& sign, qreal ratio) {
    // The order matters: the position is added to the code point of the Aries symbol, so Leo, at
    // index 4, gives 0x264C. The spelling must match the names checkMyZodiacWithMonth returns,
    // which is why callers pass the untranslated name.
    static const QStringList signs = {
        QStringLiteral("Aries"),     QStringLiteral("Taurus"),   QStringLiteral("Gemini"),
        QStringLiteral("Cancer"),    QStringLiteral("Leo"),      QStringLiteral("Virgo"),
        QStringLiteral("Libra"),     QStringLiteral("Scorpio"),  QStringLiteral("Sagittarius"),
        QStringLiteral("Capricorn"), QStringLiteral("Aquarius"), QStringLiteral("Pisces")};
    const qsizetype i = signs.indexOf(sign);
    // A name outside the list, such as "Unknown", gives a null pixmap, which the cell lays out as
    // having no picture.
    return i < 0 ? QPixmap() : accounts::emojiPicture(QString(QChar(0x2648 + int(i))), QSize(22, 22), ratio);
}

// The label's font at the largest size from `pixels` down to 10 at which its text fits `width`.
void fitFont(QLabel* label, int pixels, int width) {
    // The search starts again from `pixels` and not from the label's present size, so text that
    // shrank in a narrow cell grows back when the cell widens. At 10 the size is taken even if the
    // text is still too wide.
    QFont f = label->font();
    for (int size = pixels; size >= 10; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(label->text()) <= width || size == 10) {
            break;
        }
    }
    label->setFont(f);
}

QFont boldFont(int pixels) {
    QFont f;
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
}

} // namespace

// ---- The record -----------------------------------------------------------------------------------------

BuddyDetails BuddyDetails::initBuddyWithDic(const QVariantMap& record) {
    // Fields whose key is absent, null or judged empty keep their defaults, so callers test the
    // flag before using the text.
    BuddyDetails d;
    const QVariantList infos = at(record, QStringLiteral("response.data.infoArray")).toList();
    if (infos.isEmpty()) {
        // With no entry to read, the record comes back untouched, and the screen is left with its
        // "Feeds" row.
        return d;
    }
    const QVariantMap p = infos.first().toMap().value(QStringLiteral("profile")).toMap();
    // A key that is present with a null value counts as missing.
    const auto has = [&](const char* key) {
        return p.contains(QLatin1String(key)) && !p.value(QLatin1String(key)).isNull();
    };
    // A missing key yields an empty string here, so the full name below can be built when just one
    // of its two parts was sent.
    const auto text = [&](const char* key) { return p.value(QLatin1String(key)).toString(); };
    if (has("friendlyName") && !text("friendlyName").isEmpty()) {
        d.isNickname = true;
        d.nickName = text("friendlyName");
    }
    if (has("firstName") || has("lastName")) {
        d.isFullName = true;
        // Both names go in with one arg call, so a "%2" typed inside the first name is not taken
        // for a place marker.
        d.fullName = QStringLiteral("%1 %2").arg(text("firstName"), text("lastName"));
    }
    // The value "unknown" is treated like no gender at all; other values serve as localisation
    // keys.
    if (has("gender") && text("gender") != QLatin1String("unknown")) {
        d.isGander = true;
        d.gander = loc(text("gender"));
    }
    if (has("birthDate")) {
        d.isBirthday = true;
        // Seconds since 1970, read in single precision as the server's clients always did.
        const float seconds = p.value(QStringLiteral("birthDate")).toFloat();
        // A float holds 24 significant bits, so between 2^29 and 2^30 seconds (1987 to early 2004)
        // values fall on steps of 64 seconds. The calendar date is then taken in the machine's
        // local time zone.
        const QDateTime date = QDateTime::fromSecsSinceEpoch(qint64(seconds));
        d.birthday =
            QLocale(QLocale::Russian).toString(date.date(), QStringLiteral("dd MMMM yyyy")).remove(u',');
        const int month = date.date().month();
        const int day = date.date().day();
        // An invalid date reports 0 for month and day. Without this check the sign lookup would
        // call it Capricorn, because its key 0.00 lies below 1.19.
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
            d.isZodiac = true;
            d.zodiac = ZodiacFromDate::checkMyZodiacWithMonth(month, day);
        }
    }
    if (has("homeAddress")) {
        const QVariantList homes = p.value(QStringLiteral("homeAddress")).toList();
        if (!homes.isEmpty()) {
            const QVariant country = homes.first().toMap().value(QStringLiteral("country"));
            d.country = country.toString();
            // "XX" stands for no country here: the code is still stored, but the flag stays off
            // and no row with a name and flag picture is made.
            d.isCountry = country.isValid() && !d.country.isEmpty() && d.country != QLatin1String("XX");
        }
    }
    if (has("yavId") && !text("yavId").isEmpty()) {
        d.isUVONumber = true;
        d.uvONumber = text("yavId");
    }
    if (has("validatedEmail") && !text("validatedEmail").isEmpty()) {
        d.isMail = true;
        d.mail = text("validatedEmail");
    }
    if (has("validatedCellular") && !text("validatedCellular").isEmpty()) {
        d.isPhoneNumber = true;
        d.phoneNumber = parsePhoneNumber(text("validatedCellular"));
    } else {
        d.phoneNumber = text("validatedCellular");
    }
    if (has("aboutMe")) {
        d.aboutMeText = text("aboutMe");
        // The spaces are removed from a copy, so a text of nothing but spaces gets no section
        // while a real one keeps its spacing.
        d.isAboutMeText = !QString(d.aboutMeText).remove(u' ').isEmpty();
    }
    return d;
}

QString BuddyDetails::parsePhoneNumber(const QString& number) {
    return parsePhoneNumber(number, ituTable());
}

// Brings a number to the form "+", country code, subscriber number, by dropping the national
// prefix digit if it was left in after the code. With an entry of code 44 and prefix 0,
// "440123456" becomes "+440123456" and then "+44123456". The first entry that matches in both code
// and prefix decides; if none does, the number is returned with its plus.
QString BuddyDetails::parsePhoneNumber(const QString& number, const QVariantList& table) {
    const QString plus = number.startsWith(u'+') ? number : QStringLiteral("+") + number;
    for (const QVariant& entry : table) {
        const QString code = entry.toMap().value(QStringLiteral("itucode")).toString();
        const QString prefix = entry.toMap().value(QStringLiteral("natlprefix")).toString();
        // The code must stand directly after the plus, at index 1, and at least two characters
        // must follow it. For code 44, "+440" is passed over, while "+4401" goes on to the prefix
        // test.
        if (code.isEmpty() || code.size() > 3 || plus.indexOf(code) != 1 || plus.size() <= code.size() + 2) {
            continue;
        }
        // Exactly one character is compared, so entries with an empty or longer prefix do not
        // match. A code that fits with the wrong prefix does not end the search; a later entry may
        // still apply.
        if (plus.mid(1 + code.size(), 1) == prefix) {
            return QString(plus).remove(1 + code.size(), 1);
        }
    }
    return plus;
}

// Month and day become one number, month.day, so 5 August is 8.05, and the sign is the range
// holding it. The ranges include both ends and follow each other without a gap. The month is not
// checked here: 0 or 13 would also land in Capricorn, so callers validate first.
QString ZodiacFromDate::checkMyZodiacWithMonth(int month, int day) {
    struct Sign {
        const char* name;
        float from, to;
    };
    static const Sign signs[] = {
        {"Aries", 3.21f, 4.19f},      {"Taurus", 4.20f, 5.20f},    {"Gemini", 5.21f, 6.20f},
        {"Cancer", 6.21f, 7.22f},     {"Leo", 7.23f, 8.22f},       {"Virgo", 8.23f, 9.22f},
        {"Libra", 9.23f, 10.22f},     {"Scorpio", 10.23f, 11.21f}, {"Sagittarius", 11.22f, 12.21f},
        {"Capricorn", 12.22f, 1.19f}, {"Aquarius", 1.20f, 2.18f},  {"Pisces", 2.19f, 3.20f},
    };
    // The sum is narrowed to float to match the bounds. 19 April must equal 4.19f to count as
    // Aries, and the double 4.19 is a different number from the float.
    const float key = float(month + day / 100.0);
    for (const Sign& s : signs) {
        // Capricorn runs over the new year.
        const bool inside = s.from > s.to ? (key >= s.from || key <= s.to) : (key >= s.from && key <= s.to);
        if (inside) {
            return QString::fromLatin1(s.name);
        }
    }
    return QStringLiteral("Unknown");
}

// ---- Cells ----------------------------------------------------------------------------------------------

SubValueCellFix::SubValueCellFix(const QString& reuseIdentifier)
    : platform::ui::TableCell(platform::ui::CellStyle::Default, reuseIdentifier),
      title_(new QLabel(contentView())), value_(new QLabel(contentView())),
      image_(new QLabel(contentView())) {
    setSelectionStyle(platform::ui::SelectionStyle::None);
    title_->setFont(boldFont(17));
    // Names and other profile texts are shown as typed; by default a QLabel would detect markup in
    // them and render it.
    title_->setTextFormat(Qt::PlainText);
    value_->setTextFormat(Qt::PlainText);
    QFont plain;
    plain.setPixelSize(17);
    value_->setFont(plain);
    value_->setStyleSheet(QStringLiteral("color: rgb(116, 117, 109);"));
}

// Title, value and optional picture share one line, with the value directly after the title. At
// 320 wide without a picture, a title needing 80 gets the minimum of 90, so the value starts at
// 105 and may reach 310. A picture 22 wide moves that limit to 278 and sits at 288.
void SubValueCellFix::layoutContent() {
    const QRect r = contentView()->rect();
    const bool hasImage = image_->pixmap().isNull() == false;
    // The size is taken in layout units, so a picture of 44 pixels made for a ratio of 2 occupies
    // 22.
    const QSize imageSize = hasImage ? image_->pixmap().deviceIndependentSize().toSize() : QSize();
    const int imageRoom = hasImage ? imageSize.width() + 10 : 0;
    // Both texts shrink (to 10 pixels at the least) before either is cut.
    fitFont(title_, 17, qMax(90, (r.width() - 35 - imageRoom) / 2));
    // The title has to be fitted first, since its width at the final font decides how much room
    // the value has.
    fitFont(value_, 17, qMax(40, r.width() - 35 - imageRoom - title_->sizeHint().width()));
    const int valueWidth = value_->sizeHint().width();
    int titleWidth = r.width() - (valueWidth + 15) - imageRoom - 10;
    titleWidth = qMax(90, qMin(titleWidth, title_->sizeHint().width()));
    const int h = qMin(r.height(), title_->sizeHint().height());
    title_->setGeometry(10, (r.height() - h) / 2, titleWidth, h);
    const int valueRight = r.width() - (hasImage ? imageSize.width() + 20 : 10);
    const int valueX = 10 + titleWidth + 5;
    const int vh = qMin(r.height(), value_->sizeHint().height());
    // The title's minimum width can push the start of the value past its right limit in a narrow
    // cell; the width then becomes 0 instead of negative.
    value_->setGeometry(valueX, (r.height() - vh) / 2, qMax(0, qMin(valueWidth, valueRight - valueX)), vh);
    image_->setVisible(hasImage);
    if (hasImage) {
        image_->setGeometry(r.width() - 10 - imageSize.width(), (r.height() - imageSize.height()) / 2,
                            imageSize.width(), imageSize.height());
    }
}

AboutMeTextCell::AboutMeTextCell()
    : platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("aboutMeCell")),
      text_(new QTextEdit(contentView())) {
    setSelectionStyle(platform::ui::SelectionStyle::None);
    text_->setReadOnly(true);
    text_->setAcceptRichText(false);
    text_->setFrameStyle(0);
    text_->setFont(boldFont(14));
    text_->setAlignment(Qt::AlignCenter);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setStyleSheet(QStringLiteral("background: transparent;"));
}

void AboutMeTextCell::layoutContent() {
    text_->setGeometry(10, 0, qMax(0, contentView()->width() - 20), contentView()->height());
}

SwitchCell::SwitchCell(const QString& reuseIdentifier)
    : platform::ui::TableCell(platform::ui::CellStyle::Default, reuseIdentifier),
      title_(new QLabel(contentView())), switch_(new uikit::KVSwitcher(contentView())) {
    setSelectionStyle(platform::ui::SelectionStyle::None);
    title_->setFont(boldFont(17));
}

void SwitchCell::layoutContent() {
    const QRect r = contentView()->rect();
    const QSize s = switch_->sizeHint();
    // The 25 is the left margin of 10, a gap of 5 before the switch and the right margin of 10.
    const int titleWidth = qMax(90, r.width() - (s.width() + 25));
    const int h = title_->sizeHint().height();
    title_->setGeometry(10, (r.height() - h) / 2, titleWidth, h);
    switch_->setGeometry(r.width() - 10 - s.width(), (r.height() - s.height()) / 2, s.width(), s.height());
}

PhoneSMSCell::PhoneSMSCell(const QString& reuseIdentifier)
    : platform::ui::TableCell(platform::ui::CellStyle::Default, reuseIdentifier),
      label_(new QLabel(contentView())), number_(new QLabel(contentView())),
      sms_(new QPushButton(loc(QStringLiteral("SMS")), contentView())),
      call_(new QPushButton(loc(QStringLiteral("Call")), contentView())) {
    setSelectionStyle(platform::ui::SelectionStyle::None);
    label_->setFont(boldFont(17));
    number_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    number_->setStyleSheet(QStringLiteral("color: rgb(116, 117, 109); font-size: 16px;"));
    // If the appearance has no valid colour under this key, the style below uses a fixed green.
    const QColor green = uikit::AppearanceManager::sharedManager().colorForKey(
        QStringLiteral("kAppearance_ProfileButtonGreenColor"));
    for (QPushButton* b : {sms_, call_}) {
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgb(245, 246, 245); border: 1px solid "
                                        "rgb(200, 200, 200); border-radius: 8px; color: %1; }")
                             .arg(green.isValid() ? green.name() : QStringLiteral("#4CAF50")));
    }
}

// Label and number share the top line, the two buttons the line below. The buttons have a fixed
// width, so the cell must be at least 280 wide for them not to overlap, and at least 49 taller
// than the label to show them whole.
void PhoneSMSCell::layoutContent() {
    const QRect r = contentView()->rect();
    const int h = label_->sizeHint().height();
    const int numberWidth = number_->sizeHint().width();
    label_->setGeometry(10, 8, qMax(90, r.width() - numberWidth - 30), h);
    number_->setGeometry(r.width() - 10 - numberWidth, 8, numberWidth, h);
    sms_->setGeometry(10, 8 + h + 6, 130, 35);
    call_->setGeometry(r.width() - 10 - 130, 8 + h + 6, 130, 35);
}

HeaderForChatConversationView::HeaderForChatConversationView(QWidget* parent)
    : QWidget(parent), add_(new QPushButton(loc(QStringLiteral("Add")), this)),
      block_(new QPushButton(loc(QStringLiteral("Block")), this)),
      spam_(new QPushButton(loc(QStringLiteral("Report SPAM")), this)) {
    // A plain QWidget subclass paints its style sheet background only with this attribute set. In
    // the selector below, the two dashes are Qt's spelling of the namespace separator.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("profiles--HeaderForChatConversationView { background: rgb(228, 229, 218); }"));
    for (QPushButton* b : {add_, block_, spam_}) {
        connect(b, &QPushButton::clicked, this, &HeaderForChatConversationView::printButton);
    }
    // It takes no touches, as the buttons do nothing yet.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HeaderForChatConversationView::resizeEvent(QResizeEvent*) {
    // The 24 covers two margins and two gaps of 6 each. At a width of 320 each button gets 98 and
    // they start at 6, 110 and 214; the pixels lost to the division stay at the right.
    const int w = (width() - 24) / 3;
    const int y = (height() - 28) / 2;
    int x = 6;
    for (QPushButton* b : {add_, block_, spam_}) {
        b->setGeometry(x, y, w, 28);
        x += w + 6;
    }
}

// ---- The screen -----------------------------------------------------------------------------------------

MyProfileDetailsViewController::MyProfileDetailsViewController(std::optional<QVariantMap> record)
    : given_(std::move(record)) {
    setObjectName(QStringLiteral("myProfileDetails"));
    setTitle(loc(QStringLiteral("Profile Details")));
}

// The lists own the cells, and aboutMeCell_ is just another pointer to one of them, so it must not
// be deleted separately. A cell deleted here leaves any parent it has acquired, so the later
// destruction of the child widgets does not meet it again.
MyProfileDetailsViewController::~MyProfileDetailsViewController() {
    for (auto& list : sections_) {
        qDeleteAll(list);
    }
}

void MyProfileDetailsViewController::loadView() {
    Screen::loadView();
    // A record handed to the constructor takes precedence over the session's own. Without either,
    // record_ stays as it is and the rows follow from that.
    if (given_) {
        record_ = *given_;
    } else if (const auto& session = uikit::SessionHooks::shared().session) {
        record_ = session->memberDir();
    }
    // The order counts: the flags must be set before the sections are built, and the sections must
    // be complete before the table below gets its data source, whose answers come from them.
    buddy_ = BuddyDetails::initBuddyWithDic(record_);
    constructFirstSection();
    constructSecondSection();
    constructThirdSection();

    auto* edit = new platform::ui::BarItem(loc(QStringLiteral("Edit")), this);
    edit->setObjectName(QStringLiteral("profileDetailsEdit"));
    connect(edit, &platform::ui::BarItem::triggered, this,
            &MyProfileDetailsViewController::editButtonClicked);
    setRightItem(edit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("profileDetailsTable"));
    table_->setBackgroundColor(QColor(239, 239, 239));
    table_->setDataSource(this);
    table_->setDelegate(this);
    layout->addWidget(table_);
}

// `id` serves as both reuse identifier and object name. The title is looked up as a localisation
// key, but the value is shown as given, so callers translate it beforehand where needed. The
// caller must put the cell in one of the lists, which then owns it.
SubValueCellFix* MyProfileDetailsViewController::row(const QString& id, const QString& titleKey,
                                                     const QString& value, const QPixmap& image) {
    auto* cell = new SubValueCellFix(id);
    cell->setObjectName(id);
    cell->maintextLabel()->setText(loc(titleKey));
    cell->subvalue()->setText(value);
    cell->rightImageView()->setPixmap(image);
    return cell;
}

void MyProfileDetailsViewController::constructFirstSection() {
    QList<platform::ui::TableCell*>& s = sections_[0];
    if (buddy_.isNickname) {
        s << row(QStringLiteral("NickNameCell"), QStringLiteral("Nickname"), buddy_.nickName);
    }
    if (buddy_.isFullName) {
        s << row(QStringLiteral("FullNameCell"), QStringLiteral("Full Name"), buddy_.fullName);
    }
    if (buddy_.isGander) {
        s << row(QStringLiteral("GenderCell"), QStringLiteral("Gender"), buddy_.gander);
    }
    if (buddy_.isBirthday) {
        s << row(QStringLiteral("BirthdayCell"), QStringLiteral("Birthday"), buddy_.birthday);
    }
    if (buddy_.isZodiac) {
        // The text is translated, while the picture is looked up by the English name.
        s << row(QStringLiteral("ZodiacCell"), QStringLiteral("Zodiac"), loc(buddy_.zodiac),
                 zodiacPicture(buddy_.zodiac, devicePixelRatioF()));
    }
    if (buddy_.isCountry) {
        s << row(QStringLiteral("CountryCell"), QStringLiteral("Country"),
                 CountryInfoHelper::getCountryNameByCountryCode(buddy_.country),
                 accounts::countryFlag(buddy_.country, devicePixelRatioF()));
    }
    if (buddy_.isUVONumber) {
        s << row(QStringLiteral("UVONumberCell"), QStringLiteral("UVO Number"), buddy_.uvONumber);
    }
}

void MyProfileDetailsViewController::constructSecondSection() {
    QList<platform::ui::TableCell*>& s = sections_[1];
    if (buddy_.isMail) {
        s << row(QStringLiteral("EmailCell"), QStringLiteral("E-mail"), buddy_.mail);
    }
    if (buddy_.isPhoneNumber) {
        s << row(QStringLiteral("PhoneNumberCell"), QStringLiteral("Phone Number"), buddy_.phoneNumber);
    }
    // This row depends on no flag, so the second list is never empty and the table has at least
    // one section.
    auto* feeds =
        new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("MyFeedsCell"));
    feeds->setObjectName(QStringLiteral("MyFeedsCell"));
    feeds->textLabel()->setText(loc(QStringLiteral("Feeds")));
    feeds->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
    // didSelectRow recognises the row by this tag, not by its position, which shifts with the mail
    // and phone rows above it.
    feeds->setProperty("tag", 1);
    s << feeds;
}

void MyProfileDetailsViewController::constructThirdSection() {
    if (!buddy_.isAboutMeText) {
        return;
    }
    aboutMeCell_ = new AboutMeTextCell;
    aboutMeCell_->aboutMeTextField()->setPlainText(buddy_.aboutMeText);
    // QTextEdit aligns the paragraph the cursor is in, so the centring is applied again now that
    // the text has been replaced.
    aboutMeCell_->aboutMeTextField()->setAlignment(Qt::AlignCenter);
    sections_[2] << aboutMeCell_;
}

const QList<platform::ui::TableCell*>* MyProfileDetailsViewController::listForSection(int section) const {
    // Only the lists that have rows are sections, so "Feeds" shows also when the first list is empty.
    int shown = -1;
    for (const auto& list : sections_) {
        // The counter advances for lists with rows alone, as the emptiness test comes first. With
        // the first list empty, section 0 is sections_[1] and section 1 is sections_[2]; a number
        // beyond the last shown list gives null.
        if (!list.isEmpty() && ++shown == section) {
            return &list;
        }
    }
    return nullptr;
}

// The count must use the same emptiness test as listForSection, or the table would ask for
// sections that have no list.
int MyProfileDetailsViewController::numberOfSections(platform::ui::TableView&) const {
    int count = 0;
    for (const auto& list : sections_) {
        count += list.isEmpty() ? 0 : 1;
    }
    return count;
}

int MyProfileDetailsViewController::numberOfRows(platform::ui::TableView&, int section) const {
    const auto* list = listForSection(section);
    return list ? int(list->size()) : 0;
}

platform::ui::TableCell* MyProfileDetailsViewController::cellForRow(platform::ui::TableView&,
                                                                    platform::ui::IndexPath index) {
    const auto* list = listForSection(index.section);
    // QList::value gives null for a row out of range, where indexing would be an error.
    return list ? list->value(index.row) : nullptr;
}

QString MyProfileDetailsViewController::titleForHeader(platform::ui::TableView&, int section) const {
    // The list is compared by address because the section number of "About Me" depends on which
    // lists before it have rows.
    return listForSection(section) == &sections_[2] && buddy_.isAboutMeText ? loc(QStringLiteral("About Me"))
                                                                            : QString();
}

QWidget* MyProfileDetailsViewController::viewForHeader(platform::ui::TableView& table, int section) {
    return sectionTitleView(titleForHeader(table, section));
}

int MyProfileDetailsViewController::heightForRow(platform::ui::TableView& table,
                                                 platform::ui::IndexPath index) {
    // Rows have a fixed height of 40, except the "About Me" text, which is measured with word
    // wrap.
    const auto* list = listForSection(index.section);
    if (!list || list != &sections_[2]) {
        return 40;
    }
    if (buddy_.aboutMeText.isNull()) {
        return 10;
    }
    const int width = qMax(40, table.width() - 40);
    // The font must stay the one AboutMeTextCell sets, or the measured height no longer fits the
    // text shown. The rectangle's height is just a generous limit. A text measured at 51 gives a
    // row of 73.
    const QRect r = QFontMetrics(boldFont(14))
                        .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, buddy_.aboutMeText);
    return r.height() + 10 + 12; // the text view's own margins
}

void MyProfileDetailsViewController::didSelectRow(platform::ui::TableView& table,
                                                  platform::ui::IndexPath index) {
    platform::ui::TableCell* cell = cellForRow(table, index);
    table.deselectRow(index, true);
    // Cells without the property read as 0, so tapping them does nothing beyond clearing the
    // selection.
    if (cell && cell->property("tag").toInt() == 1) {
        onMyFeedsCellPushed();
    }
}

// Builds the signed address of the page that passes the user on to the profile editor, with the
// editor's address in `d` and the user name in `owner`. Without a session the result is empty,
// which editButtonClicked takes as a reason to open nothing.
QString MyProfileDetailsViewController::editPageUrl() const {
    VavSession* session = VavSession::defaultSession();
    if (!session) {
        return {};
    }
    // A slash ending the configured path is dropped because the parts appended below begin with
    // one.
    const QString site = platform::Config::instance()
                             .url(QStringLiteral("uvo"), QStringLiteral("site"),
                                  QUrl(QStringLiteral("https://www.uvo.invalid")))
                             .toString(QUrl::StripTrailingSlash);
    // The parameters are later attached with "&", which relies on the signed address already
    // having a query.
    const QString b =
        session->signURL(site + QStringLiteral("/karma_api/karma_mobile2web.php"), QString(), false);
    const QString user = session->userName();
    // The name is encoded here for the path and once more with the whole of `d`: a space becomes
    // "%20", then "%2520", so decoding the query once leaves a valid address. The final text is
    // filled by a single arg call, since chained calls would take sequences such as "%2F" in the
    // encoded values for place markers.
    const QString d =
        site +
        QStringLiteral("/profile/edit/%1/?os=ios").arg(QString::fromLatin1(QUrl::toPercentEncoding(user)));
    // Both values are the user's own text inside a query: encoded, so that they stay one value each.
    return QStringLiteral("%1&d=%2&owner=%3")
        .arg(b, QString::fromLatin1(QUrl::toPercentEncoding(d)),
             QString::fromLatin1(QUrl::toPercentEncoding(user)));
}

void MyProfileDetailsViewController::editButtonClicked() {
    const QString url = editPageUrl();
    if (!url.isEmpty()) {
        uikit::WebPages::openWEBpage(url, loc(QStringLiteral("Edit Profile")), false, navigationStack());
    }
}

} // namespace profiles
