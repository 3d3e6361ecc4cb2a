/*
 * Keeps named items of settings in small files and gives typed access to them through wrapper
 * objects, which work on their own copy of one item. getStorage() makes a storage on first use and
 * loads its file; a wrapper reads its item when constructed and hands the whole item back through
 * saveObject() after a change. That changes memory and sets the dirty mark; the file is written by
 * a later save pass, started by the timer, the background notification or the manager's
 * destructor. After a change of owner id, the next getStorage() for the owner destroys the old
 * storage, so earlier pointers and wrappers must be gone by then.
 */
#include "Classes/messages/storage/mcstoragemanager.h"

#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/notificationcenter.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStorage, "tivra.messages.storage")

namespace {

const QString kOwnPrefs = QStringLiteral("ownPrefs");
const QString kResources = QStringLiteral("resourcesData");
const QString kObjects = QStringLiteral("objects");
const QString kSuppressPopup = QStringLiteral("suppressPopup");

// Guards the cast to MCStorageType in getStorage(). Type 3 passes too, although it has no file
// name: such a storage keeps items in memory, and its save() fails once something was put in.
bool validType(int type) {
    return type >= 1 && type <= 3;
}

// A user id names a folder: only a plain name, never a path.
bool isSafeFolderName(const QString& name) {
    // An empty id or "." would place the owner's file in the documents folder itself, and ".."
    // would place it above that folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

MCStorageService::MCStorageService(MCStorageType type, QString documentsPath, QString ownerId)
    : type_(type), documentsPath_(std::move(documentsPath)), ownerId_(std::move(ownerId)) {}

// For the owner type this also creates the folder, so asking for the name can touch the disk. With
// documents path "/d" and owner id "u42" the result is "/d/u42/owner.dbj".
QString MCStorageService::fullFileName() const {
    switch (type_) {
    case MCStorageType::App:
        return QDir(documentsPath_).filePath(QStringLiteral("app.dbj"));
    case MCStorageType::Owner: {
        if (!isSafeFolderName(ownerId_)) {
            return {};
        }
        const QString folder = QDir(documentsPath_).filePath(ownerId_);
        if (!platform::AtomicFile::ensureFolder(folder)) {
            return {};
        }
        return QDir(folder).filePath(QStringLiteral("owner.dbj"));
    }
    case MCStorageType::Reserved:
        return {};
    }
    return {};
}

void MCStorageService::load() {
    if (items_) {
        return;
    }
    // Set before the file is read, so a missing or rejected file counts as loaded and empty, and
    // later calls return at once until close() resets it.
    items_ = QVariantMap{};
    const QString path = fullFileName();
    if (path.isEmpty()) {
        return;
    }
    platform::AtomicFile::load(path, [this](const QByteArray& bytes) {
        const auto infos = msginfo::decode(bytes);
        // save() encodes exactly one record that holds all items, so any other number means the
        // bytes are not from here and items_ stays empty.
        if (!infos || infos->size() != 1) {
            return false;
        }
        items_ = infos->first();
        return true;
    });
}

MCStorageResult MCStorageService::save() {
    // Without changes there is nothing to write, which counts as success. After a failed write the
    // mark stays set, so the next pass tries again.
    if (!dirty_) {
        return MCStorageResult::Done;
    }
    const QString path = fullFileName();
    if (!items_ || items_->isEmpty() || path.isEmpty()) {
        return MCStorageResult::Failed;
    }
    if (!platform::AtomicFile::write(path, msginfo::encode({*items_}))) {
        return MCStorageResult::Failed;
    }
    dirty_ = false;
    return MCStorageResult::Done;
}

void MCStorageService::close() {
    items_.reset();
}

MCStorageResult MCStorageService::saveObject(const QString& key, const QVariantMap& values) {
    if (key.isEmpty()) {
        return MCStorageResult::NoKey;
    }
    // The items already in the file must be in memory first, because save() rewrites the file from
    // items_ alone and would otherwise drop the others.
    load();
    items_->insert(key, values);
    dirty_ = true;
    return MCStorageResult::Done;
}

// Does not load by itself: before load() or after close() each key counts as absent.
std::optional<QVariantMap> MCStorageService::loadObject(const QString& key) const {
    if (!items_ || !items_->contains(key)) {
        return std::nullopt;
    }
    return items_->value(key).toMap();
}

MCStorageManager::MCStorageManager(QString documentsPath, QObject* parent)
    : QObject(parent), documentsPath_(std::move(documentsPath)) {}

MCStorageManager::~MCStorageManager() {
    saveAllStorages();
}

// The pointer stays owned by the manager. It holds until deleteStorage() or an owner change
// destroys the storage; closeStorage() just empties the object.
MCStorageService* MCStorageManager::getStorage(int type) {
    if (!validType(type)) {
        return nullptr;
    }
    // The first request for a valid type starts the periodic saving and the background observer,
    // so a manager that is never asked runs no timer.
    if (!started_) {
        started_ = true;
        platform::NotificationCenter::instance().observe(
            kAppDidEnterBackgroundEventNotification, this,
            [this](const platform::Notification&) { saveAllStorages(); });
        scheduleSave();
    }
    auto it = storages_.find(type);
    // A storage keeps the owner id it was built with, so a difference from ownerId_ shows that
    // setOwnerId() was called since.
    if (it != storages_.end() && type == int(MCStorageType::Owner) && it->second->ownerId() != ownerId_) {
        // Another user signed in: the previous owner's values are written to their own file first.
        it->second->save();
        storages_.erase(it);
        it = storages_.end();
    }
    if (it == storages_.end()) {
        auto storage = std::make_unique<MCStorageService>(MCStorageType(type), documentsPath_, ownerId_);
        it = storages_.emplace(type, std::move(storage)).first;
    }
    // A storage closed earlier (an owner that went) reads its file again.
    it->second->load();
    return it->second.get();
}

void MCStorageManager::scheduleSave() {
    timer_ = platform::Clock::instance().callAfter(kSaveIntervalMs, this, [this] {
        saveAllStorages();
        // Each delayed call fires once, so the pass arms the next one itself, counting the
        // interval from the end of the pass.
        scheduleSave();
    });
}

void MCStorageManager::saveAllStorages() {
    // A call that arrives while a pass is running returns at once, so storages_ is not walked
    // twice at the same time.
    if (busy_) {
        return;
    }
    busy_ = true;
    for (auto& [type, storage] : storages_) {
        if (storage->save() == MCStorageResult::Failed) {
            qCWarning(lcStorage) << "storage" << type << "not saved";
        }
    }
    busy_ = false;
}

MCStorageResult MCStorageManager::closeStorage(int type) {
    const auto it = storages_.find(type);
    if (it == storages_.end()) {
        return MCStorageResult::Failed;
    }
    it->second->close();
    return MCStorageResult::Done;
}

MCStorageResult MCStorageManager::deleteStorage(int type) {
    const auto it = storages_.find(type);
    if (it == storages_.end()) {
        return MCStorageResult::Failed;
    }
    // Taken before erase(), which destroys the storage. Erasing it also keeps a later save pass
    // from writing the file again.
    const QString path = it->second->fullFileName();
    storages_.erase(it);
    return !path.isEmpty() && QFile::exists(path) && QFile::remove(path) ? MCStorageResult::Done
                                                                         : MCStorageResult::Failed;
}

MCAppPrefsStorageItem::MCAppPrefsStorageItem(MCStorageService* storage) : storage_(storage) {
    if (storage_) {
        objects_ = storage_->loadObject(kKey).value_or(QVariantMap{});
    }
}

bool MCAppPrefsStorageItem::setObject(const QString& key, const QVariant& value) {
    if (!storage_ || key.isEmpty() || !value.isValid()) {
        return false;
    }
    objects_.insert(key, value);
    // Hands over the complete map, because saveObject() replaces the item stored under kKey rather
    // than merging into it.
    return storage_->saveObject(kKey, objects_) == MCStorageResult::Done;
}

QVariant MCAppPrefsStorageItem::getObject(const QString& key) const {
    return objects_.value(key);
}

bool MCAppPrefsStorageItem::removeObject(const QString& key) {
    if (!storage_ || key.isEmpty()) {
        return false;
    }
    objects_.remove(key);
    return storage_->saveObject(kKey, objects_) == MCStorageResult::Done;
}

MCOwnerPreferences::MCOwnerPreferences(MCStorageService* storage) : storage_(storage) {
    if (storage_) {
        const QVariantMap item = storage_->loadObject(kOwnPrefs).value_or(QVariantMap{});
        // One stored item holds two maps, the settings and the popup marks. A missing item or part
        // gives an empty map.
        objects_ = item.value(kObjects).toMap();
        suppressed_ = item.value(kSuppressPopup).toMap();
    }
}

bool MCOwnerPreferences::getBooleanState(const QString& key, bool fallback) const {
    return objects_.contains(key) ? objects_.value(key).toBool() : fallback;
}

MCStorageResult MCOwnerPreferences::setBooleanState(const QString& key, bool value) {
    if (key.isEmpty()) {
        return MCStorageResult::NoKey;
    }
    // The local copy changes even without a storage; commit() then returns Failed and the value
    // lasts as long as this object.
    objects_.insert(key, value);
    return commit();
}

QString MCOwnerPreferences::getString(const QString& key, const QString& fallback) const {
    return objects_.contains(key) ? objects_.value(key).toString() : fallback;
}

MCStorageResult MCOwnerPreferences::setString(const QString& key, const QString& value) {
    if (key.isEmpty()) {
        return MCStorageResult::NoKey;
    }
    objects_.insert(key, value);
    return commit();
}

MCStorageResult MCOwnerPreferences::removeKey(const QString& key) {
    if (key.isEmpty()) {
        return MCStorageResult::NoKey;
    }
    objects_.remove(key);
    return commit();
}

bool MCOwnerPreferences::isPopupSuppressed(const QString& popupId) const {
    return !popupId.isEmpty() && suppressed_.value(popupId).toBool();
}

bool MCOwnerPreferences::suppressPopup(const QString& popupId, bool value) {
    if (popupId.isEmpty() || !storage_) {
        return false;
    }
    suppressed_.insert(popupId, value);
    return commit() == MCStorageResult::Done;
}

MCStorageResult MCOwnerPreferences::commit() {
    if (!storage_) {
        return MCStorageResult::Failed;
    }
    // Both maps go in together, since the stored item is replaced as a whole and leaving one out
    // would erase it.
    return storage_->saveObject(kOwnPrefs, {{kObjects, objects_}, {kSuppressPopup, suppressed_}});
}

MCResourcesManager::MCResourcesManager(MCStorageService* storage) : storage_(storage) {
    if (storage_) {
        counts_ = storage_->loadObject(kResources).value_or(QVariantMap{});
    }
}

int MCResourcesManager::addResource(const QString& path) {
    if (!storage_ || path.isEmpty()) {
        return 0;
    }
    // An unknown path reads as 0, so its first use gives 1 and a second gives 2.
    const int count = counts_.value(path).toInt() + 1;
    counts_.insert(path, count);
    storage_->saveObject(kResources, counts_);
    return count;
}

int MCResourcesManager::removeResource(const QString& path) {
    if (!storage_ || !counts_.contains(path)) {
        return 0;
    }
    // A count of 2 becomes 1 and stays; a count of 1 becomes 0 and its entry is removed. The
    // result 0 thus means that no use is left, and it is also returned for a path that was not
    // counted.
    const int count = std::max(counts_.value(path).toInt() - 1, 0);
    if (count == 0) {
        counts_.remove(path);
    } else {
        counts_.insert(path, count);
    }
    storage_->saveObject(kResources, counts_);
    return count;
}
