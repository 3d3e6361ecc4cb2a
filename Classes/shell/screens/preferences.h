// The settings screen with its choice and sounds sub-screens, over the keys of
// Classes/services/settings. Every change is stored and saved at once, so leaving a screen needs no save
// step. Main thread only.
#pragma once

#include "Classes/services/settings/settings.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>

namespace shell {

// The switches a settings table shows, one per key, made on first use and kept with the screen; each is
// refreshed from the stored value whenever its row is shown.
class SwitchCache {
public:
    explicit SwitchCache(QWidget* owner) : owner_(owner) {}
    uikit::KVSwitcher* switcherForKey(const QString& key, std::function<void(const QString&, bool)> changed);
    uikit::KVSwitcher* existing(const QString& key) const { return switches_.value(key); }

private:
    QWidget* owner_;
    QHash<QString, QPointer<uikit::KVSwitcher>> switches_;
};

// A settings table screen: grouped, light grey, answering its own table.
class PreferencesTableScreen : public platform::ui::Screen,
                               public platform::ui::TableDataSource,
                               public platform::ui::TableDelegate {
    Q_OBJECT
public:
    platform::ui::TableView* tableView() const { return table_; }
    // Section titles in dark grey over the light grey table.
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    // The detail and title labels of a row, in the fonts of the settings.
    static void styleCell(platform::ui::TableCell* cell);

    platform::ui::TableView* table_ = nullptr;
};

class PreferencesViewController : public PreferencesTableScreen {
    Q_OBJECT
public:
    enum class RowType { Switch, Choose, Submenu };
    struct Row {
        QString title;
        RowType type;
        QString data; // user-default key, or the sub-screen's name
        int options = 0;
    };
    struct Section {
        QString title;
        QList<Row> rows;
    };

    PreferencesViewController();
    const QList<Section>& prefBlocks() const { return blocks_; }
    // The hidden action of the screen (Ctrl+Alt+Shift+G): writes the previous version's sample data, for
    // the import to find at the next start. Set by the app; none by default.
    static void setSampleDataAction(std::function<void()> action);
    uikit::KVSwitcher* switcherForPrefKey(const QString& key);
    // "title_N": the text key of option N of a choice row.
    static QString optionKey(const QString& title, int option);

    int numberOfSections(platform::ui::TableView&) const override;
    int numberOfRows(platform::ui::TableView&, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView&, int section) const override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

private:
    void onSwitched(const QString& key, bool on);

    QList<Section> blocks_;
    SwitchCache switches_{this};
};

// One of a few numbered options of an integer setting; the stored number bears the checkmark.
class PreferencesChooseViewController : public PreferencesTableScreen {
    Q_OBJECT
public:
    PreferencesChooseViewController(const QString& title, const QString& prefKey, int amount);
    QString prefKey() const { return prefKey_; }

    int numberOfRows(platform::ui::TableView&, int) const override { return amount_; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

private:
    void notificate();

    QString prefTitle_;
    QString prefKey_;
    qint32 amount_;
};

// The master sound switch and, while it is on, the switches of each event's sound.
class PreferencesSoundsViewController : public PreferencesTableScreen {
    Q_OBJECT
public:
    struct Row {
        QString title;
        QString key;
    };
    PreferencesSoundsViewController();
    const QList<Row>& prefBlock() const { return rows_; }
    uikit::KVSwitcher* mainSwitcher();
    uikit::KVSwitcher* switcherForPrefKey(const QString& key);

    int numberOfSections(platform::ui::TableView&) const override;
    int numberOfRows(platform::ui::TableView&, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;

protected:
    void viewWillAppear(bool animated) override;

private:
    void onSwitched(const QString& key, bool on);

    QList<Row> rows_;
    SwitchCache switches_{this};
    bool sectionsShownOn_ = true;
};

} // namespace shell
