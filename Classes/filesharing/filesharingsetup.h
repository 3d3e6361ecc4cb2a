// Puts file sharing into the app at start-up: the file hosts of the configuration, the file agent of
// every account and of the web session, and the manager over the message store (it starts its work 10 s after
// the app becomes active). Nothing here touches the network or loads the media module. Main thread.
#pragma once

#include "Classes/filesharing/thumbnails.h"

namespace filesharing {

// Before the engine starts: endpoints, the accounts' file agents and the agents of the web session made
// after it.
void installFileSharing();
// Once the engine runs: the manager; `fitter` makes the chat's thumbnails (with the video mark).
void startFileSharing(filethumbnails::Fitter fitter);

} // namespace filesharing
