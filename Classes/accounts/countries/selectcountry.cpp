/*
 * Fills a two-section table with the favourites and the sorted full list, or with one section of
 * matches while a search text is set. loadView builds the lists before it connects the table;
 * after that, each change of the search text replaces the matches and reloads. The row count, the
 * cells and the selection all depend on the same searching flag, so they have to change together.
 * A tapped row is resolved to a country, reported through the callback, and then the screen is
 * popped.
 */
#include "Classes/accounts/countries/selectcountry.h"

#include "Classes/services/analytics/analytics.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/tablecell.h"

#include <QCollator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>

namespace accounts {

namespace {

const QStringList kFavorites = {QStringLiteral("DE"), QStringLiteral("RU"), QStringLiteral("CZ"),
                                QStringLiteral("BG"), QStringLiteral("BR"), QStringLiteral("IL")};

// Lower case without accents: "Å" and "а" compare as "a" and "а".
QString folded(const QString& text) {
    // Decomposition splits an accented letter into its base and a combining mark, and the loop
    // drops the mark: "é" becomes "e" plus U+0301, then "e". Cyrillic "Й" likewise folds to "и",
    // so typing "и" also finds names that begin with "Й".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out.append(c);
        }
    }
    return out.toCaseFolded();
}

} // namespace

QPixmap emojiPicture(const QString& emoji, QSize size, qreal ratio) {
    // The pixmap is allocated in device pixels but drawn in points: 28 by 20 at ratio 2 gives 56
    // by 40 pixels, with a font of 18 points' height in pixel size before scaling.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(qRound(size.height() * 0.9));
    p.setFont(font);
    p.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter, emoji);
    return picture;
}

QPixmap countryFlag(const QString& code, qreal ratio) {
    // A flag is the pair of regional indicator letters of its code.
    QString emoji;
    for (const QChar c : code.toUpper()) {
        // A character outside A to Z, after upper-casing, gives a null pixmap instead of a partial
        // flag.
        if (c < u'A' || c > u'Z') {
            return {};
        }
        // For "DE", D is 3 letters after A and gives U+1F1E9, E is 4 after and gives U+1F1EA; the
        // font draws the pair as one flag. These code points do not fit one QChar, hence fromUcs4.
        const char32_t indicator = 0x1F1E6 + (c.unicode() - u'A');
        emoji += QString::fromUcs4(&indicator, 1);
    }
    return emojiPicture(emoji, QSize(28, 20), ratio);
}

SelectCountryViewController::SelectCountryViewController() {
    setObjectName(QStringLiteral("selectCountry"));
}

SelectCountryViewController::~SelectCountryViewController() = default;

QList<CountryInfo> SelectCountryViewController::favoriteCountries() {
    QList<CountryInfo> list;
    for (const QString& code : kFavorites) {
        // A favourite absent from the dialling-code table still gets its entry, created with an
        // empty calling code.
        list << CountryInfo::createWithCountryCode(
            code, CountryInfoHelper::getCallingCodeByCountryCode(code).value_or(QString()));
    }
    return list;
}

QList<CountryInfo> SelectCountryViewController::allCountries() {
    QList<CountryInfo> list;
    const QHash<QString, QString>& table = CountryInfoHelper::createCountryInfoDictionary();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        list << CountryInfo::createWithCountryCode(it.key(), it.value());
    }
    // Names are ordered by Russian collation, not by code point, where "Ё" (U+0401) would come
    // before "А" (U+0410).
    QCollator collator{QLocale(QLocale::Russian)};
    std::sort(list.begin(), list.end(), [&](const CountryInfo& a, const CountryInfo& b) {
        const int order = collator.compare(a.displayName, b.displayName);
        // A QHash has no fixed iteration order, so equal names fall back to the code to keep the
        // list the same on each run.
        return order != 0 ? order < 0 : a.code < b.code;
    });
    return list;
}

QList<CountryInfo> SelectCountryViewController::filterContentForSearchText(const QList<CountryInfo>& from,
                                                                           const QString& text) {
    const QString wanted = folded(text);
    QList<CountryInfo> found;
    for (const CountryInfo& country : from) {
        // Every name starts with an empty string, so an empty text returns the whole of the list
        // passed in.
        if (folded(country.displayName).startsWith(wanted)) {
            found << country;
        }
    }
    return found;
}

void SelectCountryViewController::loadView() {
    ShadowScrollViewController::loadView();
    setTitle(uikit::loc(QStringLiteral("Country Codes")));
    favorites_ = favoriteCountries();
    countries_ = allCountries();
    filtered_.reserve(countries_.size());

    bar_ = new platform::ui::SearchBar(this);
    bar_->setObjectName(QStringLiteral("countrySearchBar"));
    bar_->setPlaceholder(uikit::loc(QStringLiteral("_country_search")));
    bar_->field()->setAccessibleName(uikit::loc(QStringLiteral("_country_search")));
    connect(bar_, &platform::ui::SearchBar::textChanged, this, &SelectCountryViewController::setSearchText);
    // The search is reset explicitly, so cancelling does not depend on setText reporting a change.
    connect(bar_, &platform::ui::SearchBar::cancelled, this, [this] {
        bar_->setText({});
        setSearchText({});
    });
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("countryTable"));
    table_->setSeparatorColor(Qt::transparent);
    table_->setDataSource(this);
    table_->setDelegate(this);
    followScrollArea(table_);
    services::analytics::UVOGANManager::trackPageView(QStringLiteral("Registration/Select country"));
}

void SelectCountryViewController::viewWillAppear(bool animated) {
    ShadowScrollViewController::viewWillAppear(animated);
    // A bar that was hidden on the stack is shown again here, and this screen does not hide it
    // again on leaving.
    if (auto* stack = navigationStack(); stack && stack->isBarHidden()) {
        stack->setBarHidden(false);
    }
    scrollViewDidScroll(0);
}

void SelectCountryViewController::resizeEvent(QResizeEvent* event) {
    ShadowScrollViewController::resizeEvent(event);
    // A resize can arrive before loadView has created the bar and the table; there is nothing to
    // place then.
    if (bar_) {
        bar_->setGeometry(0, 0, width(), platform::ui::SearchBar::kHeight);
        table_->setGeometry(0, platform::ui::SearchBar::kHeight, width(),
                            qMax(0, height() - platform::ui::SearchBar::kHeight));
    }
}

void SelectCountryViewController::setSearchText(const QString& text) {
    // The flag and the matches are set before the reload, because the table's callbacks read both.
    // Filtering starts from the full list each time, so deleting a letter widens the result again.
    searching_ = !text.isEmpty();
    filtered_ = filterContentForSearchText(countries_, text);
    table_->reloadData();
}

const CountryInfo* SelectCountryViewController::getSelectedCountryInfo(platform::ui::IndexPath index) const {
    // While searching, the section is ignored; otherwise section 1, row 2 is the third entry of
    // the full list. The returned pointer refers into the list itself, so it must not be kept
    // across a new search.
    const QList<CountryInfo>& list = searching_ ? filtered_ : index.section == 0 ? favorites_ : countries_;
    return index.row >= 0 && index.row < list.size() ? &list[index.row] : nullptr;
}

int SelectCountryViewController::numberOfSections(platform::ui::TableView&) const {
    return searching_ ? 1 : 2;
}

int SelectCountryViewController::numberOfRows(platform::ui::TableView&, int section) const {
    if (searching_) {
        return section == 0 ? int(filtered_.size()) : 0;
    }
    return int(section == 0 ? favorites_.size() : countries_.size());
}

platform::ui::TableCell* SelectCountryViewController::cellForRow(platform::ui::TableView& table,
                                                                 platform::ui::IndexPath index) {
    auto* cell = table.dequeueReusableCell(QStringLiteral("cellID"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Value1, QStringLiteral("cellID"));
    }
    if (const CountryInfo* country = getSelectedCountryInfo(index)) {
        // A reused cell still shows its previous country, so text, code and flag are all set anew.
        cell->textLabel()->setTextFormat(Qt::PlainText);
        cell->textLabel()->setText(country->displayName);
        cell->detailTextLabel()->setText(QStringLiteral("+") + country->callingCode);
        cell->imageView()->setPixmap(countryFlag(country->code, cell->devicePixelRatioF()));
    }
    return cell;
}

int SelectCountryViewController::heightForHeader(platform::ui::TableView&, int) {
    return 0;
}

void SelectCountryViewController::didSelectRow(platform::ui::TableView& table,
                                               platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    const CountryInfo* country = getSelectedCountryInfo(index);
    if (!country) {
        return;
    }
    // The callback gets a copy, since it could change the search text and so replace the list the
    // pointer refers into.
    const CountryInfo chosen = *country;
    if (countryDidSelect) {
        countryDidSelect(chosen);
    }
    // The stack is looked up after the callback, which may already have taken this screen off it.
    if (navigationStack()) {
        navigationStack()->pop(true);
    }
}

} // namespace accounts
