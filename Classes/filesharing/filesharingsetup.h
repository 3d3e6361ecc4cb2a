// Puts file sharing into the app at start-up: the file hosts of the configuration, the file agent of
// every account, and the manager over the message store (it starts its work 10 s after the app becomes
// active). Nothing here touches the network or loads the media module. Main thread.
#pragma once

#include "Classes/filesharing/thumbnails.h"

namespace filesharing {

// Before the engine starts: endpoints and the accounts' file agents.
void installFileSharing();
// Once the engine runs: the manager; `fitter` makes the chat's thumbnails (with the video mark).
void startFileSharing(filethumbnails::Fitter fitter);

} // namespace filesharing
