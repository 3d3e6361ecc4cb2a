// The country chooser of the sign-up flow's phone numbers: a few favourite countries, then every country
// of the dialling-code table by name, each with its flag and "+code", and a search by the beginning of a
// name that ignores case and accents. Choosing a row tells the owner and closes the screen. Main thread.
#pragma once

#include "Classes/contacts/countryinfo.h"
#include "Classes/uikit/screens/navigation.h"
#include "platform/ui/tableview.h"

#include <QList>
#include <QPixmap>
#include <functional>

namespace platform::ui {
class SearchBar;
}

namespace accounts {

// A picture of `emoji` in the colour emoji font, `size` points large.
QPixmap emojiPicture(const QString& emoji, QSize size, qreal ratio);
// The flag of a two-letter country code, 28 by 20 points.
QPixmap countryFlag(const QString& code, qreal ratio);

class SelectCountryViewController : public uikit::ShadowScrollViewController,
                                    public platform::ui::TableDataSource,
                                    public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SelectCountryViewController();
    ~SelectCountryViewController() override;

    // Told of the chosen country.
    std::function<void(const CountryInfo&)> countryDidSelect;

    // The favourites: DE, RU, CZ, BG, BR and IL, in that order.
    static QList<CountryInfo> favoriteCountries();
    // Every country of the table, sorted by name.
    static QList<CountryInfo> allCountries();
    // The countries whose name begins with `text`, ignoring case and accents, in the order of `from`.
    static QList<CountryInfo> filterContentForSearchText(const QList<CountryInfo>& from, const QString& text);

    const QList<CountryInfo>& countries() const { return countries_; }
    const QList<CountryInfo>& favoritesCountries() const { return favorites_; }
    const QList<CountryInfo>& filterdCountries() const { return filtered_; }
    bool isSearching() const { return searching_; }
    platform::ui::TableView* tableView() const { return table_; }
    platform::ui::SearchBar* searchBar() const { return bar_; }
    // The country of a row of the table as it shows now.
    const CountryInfo* getSelectedCountryInfo(platform::ui::IndexPath index) const;
    void setSearchText(const QString& text);

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<CountryInfo> countries_;
    QList<CountryInfo> favorites_;
    QList<CountryInfo> filtered_;
    bool searching_ = false;
    platform::ui::SearchBar* bar_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
};

} // namespace accounts
