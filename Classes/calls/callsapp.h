// Where the app's call objects meet the rest of the app: the call manager's view of an account, and the
// wiring the shell installs at launch (no call object is made then: each is made on first use).
// Main thread.
#pragma once

#include "Classes/calls/voipmanager.h"

#include <memory>

namespace calls {

// The manager's view of an app account (null for null). It holds the account weakly: an account removed
// during a call sends nothing more.
std::shared_ptr<VoipAccount> voipAccountFor(const std::shared_ptr<OBJCIM_Profile>& account);

// Installs the handler nodes' call sink and the account observers: a login sends that account's saved
// call statistics (and lets a push-announced call that never came be logged as missed); a removed
// account ends the call it carries and loses its call log rows. Cheap: nothing is made until an event
// needs it. Once.
void installAppWiring();

} // namespace calls
