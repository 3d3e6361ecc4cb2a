#include "Classes/messages/agents/messageaccount.h"

MessageAccount* MessageAccount::of(const AccountPtr& account) {
    // Every account object is a message account too: its contact side leads to it.
    return dynamic_cast<MessageAccount*>(ContactAccount::of(account));
}
