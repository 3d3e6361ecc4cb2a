#include "mprotolib/improfileslib/imoperationsmanager.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

namespace {

std::int64_t nowMs() {
    return platform::Clock::instance().monotonicMs();
}

} // namespace

IMOperationsManager::IMOperationsManager() = default;

IMOperationsManager::~IMOperationsManager() {
    checkCall_.cancel();
}

unsigned IMOperationsManager::createOperation(int lifetimeSeconds) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    unsigned opid = lastOpid_;
    // Ids count up and wrap after kMaxOpid; an id still in use is skipped.
    do {
        opid = opid >= kMaxOpid ? 1 : opid + 1;
    } while (operations_.contains(opid) && opid != lastOpid_);
    lastOpid_ = opid;
    auto op = std::make_shared<IMOperation>();
    op->opid_ = opid;
    op->createdMs_ = nowMs();
    op->lifetimeMs_ = std::int64_t(qMax(0, lifetimeSeconds)) * 1000;
    operations_.insert(opid, op);
    startCheckLocked();
    return opid;
}

void IMOperationsManager::startCheckLocked() {
    if (checkCall_.isPending())
        return;
    QMEmbeddedThread* thread = QMThreadsPool::instance()->currentThread();
    checkCall_ =
        platform::Clock::instance().callAfter(kCheckIntervalMs, thread->context(), [this] { check(); });
}

bool IMOperationsManager::isCheckRunning() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return checkCall_.isPending();
}

IMOperation* IMOperationsManager::find(unsigned opid) const {
    const auto it = operations_.constFind(opid);
    return it == operations_.cend() ? nullptr : it.value().get();
}

bool IMOperationsManager::registerOperation(unsigned opid, const void* owner, quint32 key, Callback callback,
                                            int subKind) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    IMOperation* op = find(opid);
    if (!op)
        return false;
    op->keyed_ = true;
    op->owner_ = owner;
    op->key_ = key;
    op->callback_ = std::move(callback);
    op->subKind_ = subKind;
    return true;
}

unsigned IMOperationsManager::firstMatching(const std::function<bool(const IMOperation&)>& match) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const IMOperation* best = nullptr;
    // The first filed: the oldest matching operation.
    for (const auto& op : operations_) {
        if (!match(*op))
            continue;
        if (!best || op->createdMs_ < best->createdMs_ ||
            (op->createdMs_ == best->createdMs_ && op->opid_ < best->opid_))
            best = op.get();
    }
    return best ? best->opid_ : 0;
}

unsigned IMOperationsManager::operationForKey(const void* owner, quint32 key) const {
    return firstMatching([&](const IMOperation& op) {
        return op.keyed_ && op.owner_ == owner && op.key_ == key && op.finishedMs_ < 0;
    });
}

unsigned IMOperationsManager::operationForSeq(const void* owner, quint32 seq) const {
    return firstMatching(
        [&](const IMOperation& op) { return op.hasSeq_ && op.owner_ == owner && op.seq_ == seq; });
}

void IMOperationsManager::finishOperation(unsigned opid) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (IMOperation* op = find(opid); op && op->finishedMs_ < 0)
        op->finishedMs_ = nowMs();
}

bool IMOperationsManager::operationExists(unsigned opid) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return find(opid) != nullptr;
}

void IMOperationsManager::dropOperationsOf(const void* owner) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    for (auto it = operations_.begin(); it != operations_.end();) {
        if (it.value()->keyed_ && it.value()->owner_ == owner)
            it = operations_.erase(it);
        else
            ++it;
    }
}

bool IMOperationsManager::isFinished(unsigned opid) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    IMOperation* op = find(opid);
    return op && op->finishedMs_ >= 0;
}

int IMOperationsManager::pendingCount() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return int(operations_.size());
}

#define TIVRA_OPERATION_SLOT(Param, Type, setter, getter, member)                                            \
    void IMOperationsManager::setter(unsigned opid, Param value) {                                           \
        std::lock_guard<std::recursive_mutex> g(mutex_);                                                     \
        if (IMOperation* op = find(opid))                                                                    \
            op->member = value;                                                                              \
    }                                                                                                        \
    Type IMOperationsManager::getter(unsigned opid) const {                                                  \
        std::lock_guard<std::recursive_mutex> g(mutex_);                                                     \
        IMOperation* op = find(opid);                                                                        \
        return op ? op->member : Type();                                                                     \
    }

quint32 IMOperationsManager::operationKey(unsigned opid) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    IMOperation* op = find(opid);
    return op ? op->key_ : 0;
}

void IMOperationsManager::setOperationSeq(unsigned opid, quint32 seq) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (IMOperation* op = find(opid)) {
        op->hasSeq_ = true;
        op->seq_ = seq;
    }
}

quint32 IMOperationsManager::operationSeq(unsigned opid) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    IMOperation* op = find(opid);
    return op ? op->seq_ : 0;
}

TIVRA_OPERATION_SLOT(quint32, quint32, setOperationKind, operationKind, kind_)
TIVRA_OPERATION_SLOT(int, int, setOperationSubKind, operationSubKind, subKind_)
TIVRA_OPERATION_SLOT(quint32, quint32, setOperationNumber, operationNumber, number_)
TIVRA_OPERATION_SLOT(quint64, quint64, setOperationReference, operationReference, reference_)
TIVRA_OPERATION_SLOT(int, int, setOperationMode, operationMode, mode_)
TIVRA_OPERATION_SLOT(int, int, setOperationFlag, operationFlag, flag_)
TIVRA_OPERATION_SLOT(const QMString&, QMString, setOperationText, operationText, text_)
TIVRA_OPERATION_SLOT(const QMString&, QMString, setOperationName, operationName, name_)
TIVRA_OPERATION_SLOT(const QMStringList&, QMStringList, setOperationStringList, operationStringList,
                     stringList_)
TIVRA_OPERATION_SLOT(const QMByteArray&, QMByteArray, setOperationBytes, operationBytes, bytes_)
TIVRA_OPERATION_SLOT(const IMContactHandle&, IMContactHandle, setOperationContact, operationContact, contact_)
TIVRA_OPERATION_SLOT(const IMContactHandle&, IMContactHandle, setOperationSecondContact,
                     operationSecondContact, secondContact_)

#undef TIVRA_OPERATION_SLOT

void IMOperationsManager::setOperationObject(unsigned opid, void* object) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (IMOperation* op = find(opid))
        op->object_ = object;
}

void* IMOperationsManager::operationObject(unsigned opid) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    IMOperation* op = find(opid);
    return op ? op->object_ : nullptr;
}

void IMOperationsManager::linkOperation(unsigned opid, TSLRequestsManager* owner) {
    if (!owner)
        return;
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (IMOperation* op = find(opid))
        owner->addRequest(op);
}

void IMOperationsManager::linkTo(unsigned opid, TSLRequestsManager* owner) {
    IMProfilesManager::operationsManagerInstance()->linkOperation(opid, owner);
}

void IMOperationsManager::check() {
    QList<std::shared_ptr<IMOperation>> expired;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        const std::int64_t now = nowMs();
        for (auto it = operations_.begin(); it != operations_.end();) {
            IMOperation* op = it.value().get();
            const bool finished = op->finishedMs_ >= 0;
            const bool lifetimeOver = now - op->createdMs_ >= op->lifetimeMs_;
            if (finished && (now - op->finishedMs_ >= kFinishedKeepMs || lifetimeOver)) {
                it = operations_.erase(it);
                continue;
            }
            if (!finished && lifetimeOver) {
                // An operation whose owner went is dropped without its callback.
                if (op->callback_ && !op->isCancelled())
                    expired.append(it.value());
                it = operations_.erase(it);
                continue;
            }
            ++it;
        }
        checkCall_.cancel();
        if (!operations_.isEmpty())
            startCheckLocked();
    }
    // Outside the lock: a callback may create, finish or look up operations.
    for (const auto& op : expired)
        op->callback_(op.get());
}
