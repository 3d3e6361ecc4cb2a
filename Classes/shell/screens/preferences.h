// The settings: the keys that the screens store and the rest of the app reads, their registered values,
// the helper through which other code reads and sets them, and the settings screen with its choice and
// sounds sub-screens. Every change is stored and saved at once, so leaving a screen needs no save step.
// Main thread only.
#pragma once

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>

namespace shell {

// User-default keys of the settings; kPrefTypingKey and kPrefPushKey are the bridge's, which reads them.
inline const QString kPrefOnlineOnlyKey = QStringLiteral("kPrefOnlineOnlyKey");
inline const QString kPrefShowGroupsKey = QStringLiteral("kPrefShowGroupsKey");
inline const QString kPrefCompactModeKey = QStringLiteral("kPrefCompactModeKey");
inline const QString kPrefEnterToSendKey = QStringLiteral("kPrefEnterToSendKey");
inline const QString kPrefBackgroundUserpicKey = QStringLiteral("kPrefBackgroundUserpicKey");
inline const QString kPrefAutoacceptFileKey =
    QStringLiteral("kPrefAutoacceptFileKey"); // 0 never, 1 Wi-Fi, 2 always
inline const QString kPrefNotifyAboutMicroblogsKey = QStringLiteral("kPrefNotifyAboutMicroblogsKey");
inline const QString kPrefVibroKey = QStringLiteral("kPrefVibroKey");
inline const QString kPrefSoundsKey = QStringLiteral("kPrefSoundsKey");
inline const QString kPrefSoundIncomingKey = QStringLiteral("kPrefSoundIncomingKey");
inline const QString kPrefSoundOutgoingKey = QStringLiteral("kPrefSoundOutgoingKey");
inline const QString kPrefSoundConferenceKey = QStringLiteral("kPrefSoundConferenceKey");
inline const QString kPrefSoundContactOnlineKey = QStringLiteral("kPrefSoundContactOnlineKey");
inline const QString kPrefSoundNewMailKey = QStringLiteral("kPrefSoundNewMailKey");

// Posted without sender when the push switch changes: every account resends its token and flag.
inline const QString kPushKeyChangedNotification = QStringLiteral("KVPushKeyChangedNotification");
// Posted without sender when the automatic download choice is made: file sharing re-evaluates.
inline const QString kAutoacceptFileChangedNotification =
    QStringLiteral("KVAutoacceptFileChangedNotification");
// Posted by PreferencesHelper::setBool with userInfo {"prefereceKey": key}.
inline const QString kPreferenceChangedNotification = QStringLiteral("onPreferenceChanged");
inline const QString kPreferenceChangedKeyInfo = QStringLiteral("prefereceKey");

// Places the settings' values in the registered layer (they apply while nothing is stored). The file
// choice is registered as true, which reads as the integer 1.
void registerPreferenceDefaults();

class PreferencesHelper {
public:
    // False for an empty or blank key.
    static bool boolForKey(const QString& key);
    // Stores the value and posts kPreferenceChangedNotification, unless it is stored already. Saved later.
    static void setBool(bool value, const QString& key);
    static bool isPushNotificationOptionEnabled();
    // Desktop notifications always allow alerts.
    static bool isRemotePushAlertAllowedByUserSettings() { return true; }
};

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
