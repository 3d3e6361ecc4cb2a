#include "Classes/messages/engine/accountdirectory.h"

#include "Classes/bridge/accounts/objcimprofile.h"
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
    for (const std::shared_ptr<OBJCIM_Profile>& account : accounts) {
        if (!account) {
            continue;
        }
        const QString key = msginfo::profileUidFromPid(account->pidWithUid(QStringLiteral("-")));
        if (key.isEmpty()) {
            continue;
        }
        Account entry;
        entry.listLoaded = account->contactListLoaded();
        entry.localTimeSkewSeconds = account->localTimeSkew();
        entry.imAgent = storeAgentOf(account->imAgent());
        entry.smsAgent = storeAgentOf(account->smsAgent());
        entry.fileAgent = storeAgentOf(account->fileAgent());
        if (locationAgentLookup()) {
            entry.locationAgent = locationAgentLookup()(account);
        }
        result.insert(key, entry);
    }
    return result;
}

KVMsgSaveDirectory::Contact KVMsgAccountDirectory::contactForPid(const QString& pid) const {
    Contact contact;
    contact.pid = pid;
    const QString accountKey = msginfo::profileUidFromPid(pid);
    bool listLoaded = false;
    bool knownAccount = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = accounts_.constFind(accountKey);
        if (it != accounts_.cend()) {
            knownAccount = true;
            listLoaded = it->listLoaded;
            contact.localTimeSkewSeconds = it->localTimeSkewSeconds;
        }
    }
    if (contactExists_ && contactExists_(pid) && knownAccount) {
        contact.status = Contact::Status::Found;
    } else if (!knownAccount || !listLoaded) {
        // Its account is not signed in yet, or its list has not arrived: the info waits for it.
        contact.status = Contact::Status::NotYetKnown;
    } else {
        contact.status = Contact::Status::Unknown;
    }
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
