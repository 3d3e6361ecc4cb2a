// What the kit's screens show of the bridge, installed while the engine runs: the connection banner
// of every screen that asks for one, driven by the one connection observer, and the counts behind the
// two count badges (unread messages of all chats; pending authorization requests). Main thread.
#pragma once

namespace bridgescreens {

// Installs the banner factory and the badge counts, and starts the connection observer.
void installScreenHooks();
// Takes them back: screens made afterwards show no banner, badges count nothing.
void removeScreenHooks();

} // namespace bridgescreens
