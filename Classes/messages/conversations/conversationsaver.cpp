/*
 * Moves chat state between the chat collection and the store's conversation rows. Loading asks the
 * collection for its stored chats, applies the inactivity setting and posts the loaded
 * notification; refilling a model from its row happens in fillConversationModel. Saving copies the
 * models into snapshots on the main thread, then merges those into the existing rows within one
 * store transaction, on the worker queue or directly on the caller. A mutex-guarded pair of flags
 * lets one save run at a time and folds requests made meanwhile into a single rerun. Row removals
 * go through the same queue as background saves, so their order matters.
 */
#include "Classes/messages/conversations/conversationsaver.h"

#include "Classes/contacts/accountnotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/storage/mcstoragemanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/shutdown.h"

#include <QLoggingCategory>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcSaver, "tivra.messages.conversations")

namespace {

// One save at a time; a request that comes meanwhile is remembered and run when the save ends.
struct SaveState {
    // Guards both flags below; neither may be read or written without it.
    std::mutex lock;
    // Signalled each time `saving` turns false; waitForSaves() sleeps on it.
    std::condition_variable idle;
    bool saving = false;
    // A flag, not a counter: three requests during one save lead to one rerun, which takes fresh
    // snapshots and so covers all three.
    bool again = false;
};

SaveState& saveStatus() {
    static SaveState state;
    return state;
}

// One operation at a time: removals rely on this to run after the saves queued before them. The
// queue is never deleted, so no destructor of it runs at process exit.
platform::OperationQueue& saveQueue() {
    static auto* queue = new platform::OperationQueue(QStringLiteral("conversationSaver"), 1);
    return *queue;
}

// Receiver for the observers below, and also the mark that they are registered: non-null means
// sharedInstance() has done its work.
QObject* saverContext = nullptr;

// Ends a save on whichever thread did the writing. Every save that set `saving` must get here, or
// later requests would only set `again` and waitForSaves() would never return.
void finishSave() {
    SaveState& s = saveStatus();
    bool again = false;
    {
        // Both flags change under one lock, so a concurrent request either still sees `saving` and
        // is picked up here through `again`, or finds it cleared and starts its own save.
        std::lock_guard lock(s.lock);
        s.saving = false;
        again = std::exchange(s.again, false);
    }
    s.idle.notify_all();
    if (again) {
        // The rerun has to read the models, which belong to the main thread, while this may be
        // running on the worker.
        platform::runOnMainQueue([] { ConversationSaver::saveState(true); });
    }
}

} // namespace

// Safe to repeat: loadState() calls it every time, and a second registration would make each
// notification act twice.
void ConversationSaver::sharedInstance() {
    if (saverContext) {
        return;
    }
    saverContext = new QObject();
    saverContext->setObjectName(QStringLiteral("ConversationSaver"));
    auto& center = platform::NotificationCenter::instance();
    center.observe(kConversationModelDidRemoveModelNotification, saverContext,
                   [](const platform::Notification& n) {
                       onConversationModelDelete(
                           n.userInfo.value(QStringLiteral("model")).value<ConversationModelPtr>());
                   });
    // A contact list that changed may bring back chats whose contacts were missing.
    center.observe(kBuddyListChangedNotification, saverContext,
                   [](const platform::Notification&) { loadState(); });
    // Unsent input must outlive a quit or a kill in the background.
    center.observe(kAppDidEnterBackgroundEventNotification, saverContext,
                   [](const platform::Notification&) { saveState(true); });
    center.observe(kAppWillResignActiveNotification, saverContext,
                   [](const platform::Notification&) { saveState(true); });
    platform::Shutdown::instance().addStep(platform::ShutdownPhase::FlushSaves, QStringLiteral("chats"), [] {
        // The wait must come first: with a save still running, saveState(false) would only set
        // `again` and return without writing the final state.
        waitForSaves();
        saveState(false);
    });
}

void ConversationSaver::loadState() {
    sharedInstance();
    ConversationModelCollection* collection = ConversationModelCollection::collection();
    // With no accounts nothing is loaded, yet the notification at the end is still posted.
    if (!ConversationModelCollection::profileUids().isEmpty()) {
        collection->loadFromCoreData();
        // The user's choice of closing inactive chats applies from the start; it only closes chats.
        if (ConversationModelCollection::closeInactiveChatsInterval() > 0) {
            collection->deleteModelsAccordingToUserTimePrefs(false);
        }
    }
    // The contact list changes with every presence, so this runs often: the log says only what changed.
    static std::optional<int> logged;
    // The empty optional differs from every number, so the first run logs even a count of 0; later
    // runs log only when the count differs from the last one.
    if (const int count = collection->modelsCount(); logged != count) {
        logged = count;
        qCDebug(lcSaver) << "chats loaded:" << count;
    }
    platform::NotificationCenter::instance().post(kConversationModelCollectionLoadedNotification, collection);
}

void ConversationSaver::saveState(bool inBackground) {
    if (!platform::isMainThread()) {
        platform::runOnMainQueue([inBackground] { saveState(inBackground); });
        return;
    }
    SaveState& s = saveStatus();
    {
        std::lock_guard lock(s.lock);
        if (s.saving) {
            s.again = true;
            return;
        }
        s.saving = true;
    }
    // The models are read here, on the main thread; the worker only sees the copies.
    QList<ConversationModelSnapshot> snapshots;
    for (const ConversationModelPtr& model : ConversationModelCollection::collection()->models()) {
        // The pid is the row's key, so a chat without one cannot be stored.
        if (!model->buddyPID().trimmed().isEmpty()) {
            snapshots.append(model->snapshot());
        }
    }
    const std::shared_ptr<MessageDatabase> store = ConversationModel::store();
    // The captured shared pointer keeps the database object alive until the write has finished. A
    // closed store or an empty list skips the writing without a warning but still reaches
    // finishSave().
    auto work = [store, snapshots] {
        if (store && store->isOpen() && !snapshots.isEmpty() && !saveSnapshots(*store, snapshots)) {
            qCWarning(lcSaver) << "chats not saved; the next save writes them again";
        }
        finishSave();
    };
    if (inBackground) {
        saveQueue().add(work);
    } else {
        work();
    }
}

void ConversationSaver::waitForSaves() {
    SaveState& s = saveStatus();
    std::unique_lock lock(s.lock);
    s.idle.wait(lock, [&s] { return !s.saving; });
}

std::optional<KVConversationModel> ConversationSaver::kvModelForPid(const MessageDatabase& store,
                                                                    const QString& pid) {
    return store.read().conversation(pid);
}

QHash<QString, KVConversationModel> ConversationSaver::getDbModelsForPids(const MessageDatabase& store,
                                                                          const QStringList& pids) {
    QHash<QString, KVConversationModel> rows;
    if (pids.isEmpty()) {
        return rows;
    }
    // Pids without a row are simply absent from the result.
    for (const KVConversationModel& row : store.read().conversations(pids)) {
        if (!row.pid.isEmpty()) {
            rows.insert(row.pid, row);
        }
    }
    return rows;
}

// Keeps the order of first appearance. Trimming serves only the blank test; the pid is returned as
// it is.
QStringList ConversationSaver::getUniquePidsFromModels(const QList<ConversationModelPtr>& models) {
    QStringList pids;
    for (const ConversationModelPtr& model : models) {
        const QString pid = model->buddyPID();
        if (!pid.trimmed().isEmpty() && !pids.contains(pid)) {
            pids.append(pid);
        }
    }
    return pids;
}

QString ConversationSaver::profileUidFromPid(const QString& pid) {
    if (pid.trimmed().isEmpty()) {
        return {};
    }
    const QStringList parts = pid.split(QLatin1Char('|'));
    // "a|b|c" and "a|b|c|d" both give "a|b", while "a|b" gives "a". Splitting a non-blank pid
    // yields at least one part, so parts[0] exists.
    return parts.size() >= 3 ? parts[0] + QLatin1Char('|') + parts[1] : parts[0];
}

bool ConversationSaver::fillConversationModel(ConversationModel& model, const KVConversationModel& row) {
    // Set before the contact lookup, so the flag is cleared even when false is returned; the other
    // fields are then untouched.
    model.setIsFreshConversation(false);
    const std::shared_ptr<Buddy> buddy = ConversationModelCollection::buddyForPid(row.pid);
    if (!buddy) {
        return false;
    }
    model.setBuddyPID(row.pid);
    model.setBuddy(buddy);
    ConversationInputState input;
    // Null and empty differ: a null text leaves the input text unset, an empty one sets it to an
    // empty string.
    if (!row.inputStateText.isNull()) {
        input.text = row.inputStateText;
    }
    input.lastVisibleRow = row.lastVisibleRow.value_or(0);
    input.keepsLastVisibleRow = true;
    model.setInputState(input);
    model.setUnreadCount(row.unreadCount);
    // The stored count may be stale (or never written); the store's own count decides, taken when the
    // count is first needed rather than for every chat at start.
    model.resetImCount();
    model.setIsVisibleInChats(row.visibleInChats);
    return true;
}

// Merges into a row that may already hold stored values: the input text, unread count and
// visibility are always overwritten, the other fields only when the snapshot knows them.
void ConversationSaver::fillKvModel(KVConversationModel& row, const ConversationModelSnapshot& model) {
    row.inputStateText = model.inputState && model.inputState->text ? *model.inputState->text : QString();
    if (model.inputState && model.inputState->lastVisibleRow) {
        row.lastVisibleRow = *model.inputState->lastVisibleRow;
    }
    // Without this test, a chat whose last message was not loaded yet would overwrite the stored
    // one.
    if (model.lastMsgLoaded) {
        row.lastMessage = model.lastMessage;
    }
    row.unreadCount = model.unreadCount;
    // A chat never counted keeps the count stored before.
    if (model.imCount) {
        row.imCount = *model.imCount;
    }
    // A visibility that was never set is stored as hidden.
    row.visibleInChats = model.isVisibleInChats.value_or(false);
}

bool ConversationSaver::saveSnapshots(MessageDatabase& store,
                                      const QList<ConversationModelSnapshot>& snapshots) {
    QStringList pids;
    for (const ConversationModelSnapshot& s : snapshots) {
        if (!pids.contains(s.buddyPID)) {
            pids.append(s.buddyPID);
        }
    }
    const StoreStatus status = store.write([&](MessageDatabase::Transaction& t) {
        QHash<QString, KVConversationModel> rows;
        // Existing rows are read first because fillKvModel() leaves unknown fields alone; starting
        // from blank rows would lose, for example, a stored message count.
        for (const KVConversationModel& row : t.conversations(pids)) {
            rows.insert(row.pid, row);
        }
        for (const ConversationModelSnapshot& s : snapshots) {
            auto it = rows.find(s.buddyPID);
            if (it == rows.end()) {
                KVConversationModel fresh;
                fresh.pid = s.buddyPID;
                fresh.profileUID = profileUidFromPid(s.buddyPID);
                // The new row joins the map, so a second snapshot with the same pid updates it
                // instead of starting over; the later snapshot wins.
                it = rows.insert(s.buddyPID, fresh);
            }
            fillKvModel(*it, s);
            if (!t.upsertConversation(*it)) {
                // One refused row fails the whole batch, so the chats are stored together or not
                // at all.
                return false;
            }
        }
        return true;
    });
    return status == StoreStatus::Ok;
}

void ConversationSaver::onConversationModelDelete(const ConversationModelPtr& model) {
    const std::shared_ptr<MessageDatabase> store = ConversationModel::store();
    if (!model || model->buddyPID().isEmpty() || !store || !store->isOpen()) {
        return;
    }
    // After any save in flight, which could otherwise write the row again.
    saveQueue().add([store, pid = model->buddyPID()] {
        store->write([&pid](MessageDatabase::Transaction& t) { return t.removeConversation(pid); });
    });
}
