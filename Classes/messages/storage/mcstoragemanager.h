// A small keyed storage beside the message store for the app's own settings ("app.dbj" in Documents)
// and for the signed-in web user's ("owner.dbj" in a folder named by that user's id). Each file holds
// named items, each a dictionary of plain values, as typed records. Changes are written by a save pass
// every 10 s and when the app enters the background. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>

#include "platform/foundation/clock.h"

// Posted when the app enters the background (the shell posts it); starts a save pass.
inline const QString kAppDidEnterBackgroundEventNotification =
    QStringLiteral("AppDelegateEventApplicationDidEnterBackground");

enum class MCStorageType : int { App = 1, Owner = 2, Reserved = 3 };

// Result codes of the storage operations.
enum class MCStorageResult : int { Done = 0, Failed = 1, NoKey = 2, NoObject = 3 };

class MCStorageService {
public:
    MCStorageService(MCStorageType type, QString documentsPath, QString ownerId);

    void load();
    MCStorageResult save();
    void close();
    // Puts an item (its values) under its key and marks the storage for the next save.
    MCStorageResult saveObject(const QString& key, const QVariantMap& values);
    std::optional<QVariantMap> loadObject(const QString& key) const;
    // Empty without a file name (a reserved type, or an owner id that is no safe folder name).
    QString fullFileName() const;
    bool isDirty() const { return dirty_; }
    const QString& ownerId() const { return ownerId_; }

private:
    const MCStorageType type_;
    const QString documentsPath_;
    const QString ownerId_;
    std::optional<QVariantMap> items_;
    bool dirty_ = false;
};

class MCStorageManager : public QObject {
public:
    static constexpr std::int64_t kSaveIntervalMs = 10'000;

    // `ownerId` names the owner's folder: the signed-in web user's id, empty when none.
    explicit MCStorageManager(QString documentsPath, QObject* parent = nullptr);
    ~MCStorageManager() override;

    void setOwnerId(const QString& ownerId) { ownerId_ = ownerId; }
    // The loaded storage of a type; null for an invalid type.
    MCStorageService* getStorage(int type);
    void saveAllStorages();
    MCStorageResult closeStorage(int type);
    MCStorageResult deleteStorage(int type);

private:
    void scheduleSave();

    const QString documentsPath_;
    QString ownerId_;
    std::map<int, std::unique_ptr<MCStorageService>> storages_;
    platform::ScopedDelayedCall timer_;
    bool started_ = false;
    bool busy_ = false;
};

// The signed-in user's settings and popup suppression, in the owner storage's item "ownPrefs".
class MCOwnerPreferences {
public:
    explicit MCOwnerPreferences(MCStorageService* storage);
    bool getBooleanState(const QString& key, bool fallback) const;
    MCStorageResult setBooleanState(const QString& key, bool value);
    QString getString(const QString& key, const QString& fallback) const;
    MCStorageResult setString(const QString& key, const QString& value);
    MCStorageResult removeKey(const QString& key);
    bool isPopupSuppressed(const QString& popupId) const;
    bool suppressPopup(const QString& popupId, bool value);

private:
    MCStorageResult commit();
    MCStorageService* storage_;
    QVariantMap objects_;
    QVariantMap suppressed_;
};

// The app-wide preferences (item "appPrefs" of the app storage): values by a non-empty key, written at
// the next save pass after each change.
class MCAppPrefsStorageItem {
public:
    static inline const QString kKey = QStringLiteral("appPrefs");
    explicit MCAppPrefsStorageItem(MCStorageService* storage);
    // False for an empty key or an invalid value, or without a storage.
    bool setObject(const QString& key, const QVariant& value);
    // Invalid when absent.
    QVariant getObject(const QString& key) const;
    // False for an empty key or without a storage.
    bool removeObject(const QString& key);

private:
    MCStorageService* storage_;
    QVariantMap objects_;
};

// Use counts of files that several messages share (item "resourcesData").
class MCResourcesManager {
public:
    explicit MCResourcesManager(MCStorageService* storage);
    int addResource(const QString& path);
    int removeResource(const QString& path);

private:
    MCStorageService* storage_;
    QVariantMap counts_;
};
