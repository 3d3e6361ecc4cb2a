// The places panel of the map screen: "Send my location" and the places found around the position, each
// with its icon, name, address and distance and a pin button that shows it on the map; "Searching..."
// until they arrive and "No places found" after an error. It answers its owner only through calls
// deferred to the next turn of the event loop. Also the place-type selection's model. Main thread.
#pragma once

#include "Classes/location/placeitem.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace platform::ui {
class SearchBar;
}

class MCLocationPlacesCallbacks {
public:
    virtual ~MCLocationPlacesCallbacks() = default;
    // Null: the own location.
    virtual void onSendLocation(const PlaceItemPtr& item) = 0;
    virtual void onPlaceSelected(const PlaceItemPtr& item) = 0;
    virtual void onPlacesTypesChanged() {}
    // From the keyword search panel.
    virtual void searchForPlaces(const QString& text) { Q_UNUSED(text); }
    virtual void onSearchViewClosed() {}
};

class MCLocationPlaceCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    MCLocationPlaceCell(bool ownLocation, const QString& reuseIdentifier);
    QLabel* itemImage() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* addressLabel() const { return address_; }
    QLabel* addInfoLabel() const { return info_; }
    QToolButton* rightClickButton() const { return button_; }
    void setButtonImage(const QString& name);

protected:
    void layoutContent() override;

private:
    bool own_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* info_ = nullptr;
    QToolButton* button_ = nullptr;
};

class MCLocationMapPlacesTableView : public platform::ui::TableView,
                                     public platform::ui::TableDataSource,
                                     public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kOwnSection = 0;
    static constexpr int kPlacesSection = 1;

    MCLocationMapPlacesTableView(const PlaceList& places, MCLocationPlacesCallbacks* callbacks,
                                 QWidget* parent = nullptr);
    // Ignored for a missing list (the caller has none yet).
    void setPlacesData(const std::optional<PlaceList>& places, MCLocationPlacesCallbacks* callbacks);
    void onErrorOccured();
    bool hasPlacesData() const { return !places_.isEmpty(); }
    bool isErrorShown() const { return error_; }
    // Marks the row of `item` (the own row for null); false when it is not in the list.
    bool selectItemByPlace(const PlaceItemPtr& item);
    bool selectItemByPlace2(const PlaceItemPtr& item);
    void onSelectionChanged(std::optional<platform::ui::IndexPath> from, platform::ui::IndexPath to);
    std::optional<platform::ui::IndexPath> currentSelection() const { return current_; }
    const PlaceList& places() const { return places_; }
    void freeDataBeforeDestroy();
    // The kinds of places to search for were chosen again: a changed choice drops the list (the panel
    // shows "Searching..." again) and asks the owner for places of the new kinds.
    void onTypesUpdated();

    int numberOfSections(platform::ui::TableView&) const override { return 2; }
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

private:
    std::optional<platform::ui::IndexPath> indexOf(const PlaceItemPtr& item) const;
    PlaceItemPtr itemAt(platform::ui::IndexPath index) const;
    void defer(std::function<void(MCLocationPlacesCallbacks*)> call);

    PlaceList places_;
    MCLocationPlacesCallbacks* callbacks_;
    std::optional<platform::ui::IndexPath> current_;
    bool error_ = false;
    // The kinds the list was searched for.
    QString types_;
};

class MCPlacesSelectionManager;

// The choice of the kinds of places to search for: one checkable row a kind.
class MCLocationMapPlacesSettingsTableView : public platform::ui::TableView,
                                             public platform::ui::TableDataSource,
                                             public platform::ui::TableDelegate {
    Q_OBJECT
public:
    explicit MCLocationMapPlacesSettingsTableView(QWidget* parent = nullptr);
    ~MCLocationMapPlacesSettingsTableView() override;
    MCPlacesSelectionManager& manager() const { return *manager_; }
    void checkAllItems();
    void unCheckAllItems();
    void revertSelectionItems();
    // Stores the checked kinds as the search filter.
    void updateChanges();

    int numberOfSections(platform::ui::TableView&) const override { return 1; }
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

private:
    std::unique_ptr<MCPlacesSelectionManager> manager_;
};

class MCLocationMapPlacesTableViewContainer : public QWidget {
    Q_OBJECT
public:
    MCLocationMapPlacesTableViewContainer(const PlaceList& places, MCLocationPlacesCallbacks* callbacks,
                                          const QRect& frame, QWidget* parent);
    void setNewFrame(const QRect& frame);
    void setPlacesData(const std::optional<PlaceList>& places, MCLocationPlacesCallbacks* callbacks) {
        table_->setPlacesData(places, callbacks);
    }
    void onErrorOccured() { table_->onErrorOccured(); }
    bool selectItemByPlace(const PlaceItemPtr& item) { return table_->selectItemByPlace2(item); }
    MCLocationMapPlacesTableView* table() const { return table_; }
    void freeDataBeforeDestroy();

    // The kind selection is offered through a strip of four buttons under the list: the settings button
    // toggles between the list and the selection, the others check all, none or the opposite kinds.
    void setTypeSelectionOffered(bool offered);
    bool isTypeSelectionShown() const { return settings_ && settings_->isVisible(); }
    MCLocationMapPlacesSettingsTableView* settingsTable() const { return settings_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    QPushButton* checkAllButton() const { return checkAll_; }
    QPushButton* unCheckAllButton() const { return unCheckAll_; }
    QPushButton* revertSelectionButton() const { return revert_; }
    void onSettingsButtonClicked();
    void onSettingsCheckAllButtonClicked();
    void onSettingsUnCheckAllButtonClicked();
    void onSettingsRevertSelectionButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void showSelectionButtons(bool shown);

    MCLocationMapPlacesTableView* table_;
    MCLocationMapPlacesSettingsTableView* settings_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    QPushButton* checkAll_ = nullptr;
    QPushButton* unCheckAll_ = nullptr;
    QPushButton* revert_ = nullptr;
};

// The keyword search over the map: a search bar with its Cancel button, and the places it finds in a
// places list. The bar's text goes to the owner on Return, Cancel closes the panel; both are deferred
// calls, as the list's are.
class MCLocationMapPlacesSearchView : public QWidget {
    Q_OBJECT
public:
    MCLocationMapPlacesSearchView(MCLocationPlacesCallbacks* callbacks, const QRect& frame, QWidget* parent);
    ~MCLocationMapPlacesSearchView() override;
    void setPlacesData(const std::optional<PlaceList>& places, MCLocationPlacesCallbacks* callbacks) {
        table_->setPlacesData(places, callbacks);
    }
    void onErrorOccured() { table_->onErrorOccured(); }
    // Shown, the bar takes the keyboard while nothing is found yet.
    void showView(bool shown);
    platform::ui::SearchBar* searchBar() const { return bar_; }
    MCLocationMapPlacesTableView* table() const { return table_; }
    void freeDataBeforeDestroy();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cancel();
    void defer(std::function<void(MCLocationPlacesCallbacks*)> call);

    MCLocationPlacesCallbacks* callbacks_;
    platform::ui::SearchBar* bar_;
    MCLocationMapPlacesTableView* table_;
};

// The Russian name of a kind of place of the places web service ("cafe").
QString placeTypeName(const QString& type);

// The kinds of places to search for, each checked or not; closing the selection stores the checked ones
// as the settings' filter (an empty selection keeps the filter it had).
class MCPlacesSelectionManager {
public:
    struct Item {
        QString itemType;
        QString itemName;
        bool isChecked = true;
    };
    MCPlacesSelectionManager();
    ~MCPlacesSelectionManager() { updateChanges(); }
    int numberOfRows() const { return int(items_.size()); }
    const Item& getItemByIndex(int index) const { return items_.at(index); }
    bool isItemSelected(int index) const { return items_.at(index).isChecked; }
    bool setItemSelectedState(int index, bool checked);
    void checkAllItems();
    void unCheckAllItems();
    void revertSelectionItems();
    void updateChanges();

private:
    QList<Item> items_;
};
