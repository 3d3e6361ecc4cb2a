#include "Classes/messages/engine/accountdirectory.h"

#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgkinds.h"

namespace {

std::shared_ptr<const KVMsgStoreAgent> storeAgentOf(OutgoingMessageQueue* queue) {
    auto* agent = dynamic_cast<MCMsgAgent*>(queue);
    return agent ? std::shared_ptr<const KVMsgStoreAgent>(agent->shared_from_this()) : nullptr;
}

KVMsgAccountDirectory::LocationAgentLookup& locationAgentLookup() {
    static KVMsgAccountDirectory::LocationAgentLookup lookup;
    return lookup;
}

} // namespace

void KVMsgAccountDirectory::setLocationAgentLookup(LocationAgentLookup lookup) {
    locationAgentLookup() = std::move(lookup);
}

KVMsgAccountDirectory::KVMsgAccountDirectory(ContactExists contactExists)
    : contactExists_(std::move(contactExists)) {}

void KVMsgAccountDirectory::setAccounts(QHash<QString, Account> accounts) {
    std::lock_guard lock(mutex_);
    accounts_ = std::move(accounts);
}

QHash<QString, KVMsgAccountDirectory::Account>
KVMsgAccountDirectory::snapshot(const QList<std::shared_ptr<OBJCIM_Profile>>& accounts) {
    QHash<QString, Account> result;
    for (const std::shared_ptr<OBJCIM_Profile>& held : accounts) {
        const MessageAccount* account = MessageAccount::of(held);
        if (!account) {
            continue;
        }
        const QString key = msginfo::profileUidFromPid(account->pidWithUid(QStringLiteral("-")));
        if (key.isEmpty()) {
            continue;
        }
        Account entry;
        entry.localTimeSkewSeconds = account->localTimeSkew();
        entry.imAgent = storeAgentOf(account->imAgent());
        entry.smsAgent = storeAgentOf(account->smsAgent());
        entry.fileAgent = storeAgentOf(account->fileAgent());
        if (locationAgentLookup()) {
            entry.locationAgent = locationAgentLookup()(held);
        }
        result.insert(key, entry);
    }
    return result;
}

KVMsgSaveDirectory::Contact KVMsgAccountDirectory::contactForPid(const QString& pid) const {
    Contact contact;
    contact.pid = pid;
    const QString accountKey = msginfo::profileUidFromPid(pid);
    bool knownAccount = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = accounts_.constFind(accountKey);
        if (it != accounts_.cend()) {
            knownAccount = true;
            contact.localTimeSkewSeconds = it->localTimeSkewSeconds;
        }
    }
    // A message reaches the queue only once its account's core has a contact for it (a stranger gets a
    // not-in-list one), but the merged list learns of that contact later, through a change set that
    // can wait behind the core's saves and the first frame while the list already counts as loaded.
    // So a contact that is not there yet is waited for, never taken for gone: the info stays in the
    // queue and is tried again at the next change of the lists.
    contact.status = knownAccount && contactExists_ && contactExists_(pid) ? Contact::Status::Found
                                                                           : Contact::Status::NotYetKnown;
    return contact;
}

std::shared_ptr<const KVMsgStoreAgent> KVMsgAccountDirectory::agentForType(const Contact& contact,
                                                                           std::int32_t type) const {
    std::lock_guard lock(mutex_);
    const auto it = accounts_.constFind(msginfo::profileUidFromPid(contact.pid));
    if (it == accounts_.cend()) {
        return nullptr;
    }
    if (msgkinds::isFileType(type)) {
        return it->fileAgent;
    }
    if (type == std::int32_t(MCMsgType::Sms)) {
        return it->smsAgent;
    }
    if (type == std::int32_t(MCMsgType::Location) && it->locationAgent) {
        return it->locationAgent;
    }
    return it->imAgent;
}
