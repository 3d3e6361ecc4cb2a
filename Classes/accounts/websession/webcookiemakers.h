// Lets the accounts' web-session code (mail counters, the mailbox link of the profile tab) obtain web-mail
// cookies through the sign-in service client: each request the accounts make is one
// MPopCookieRequest. Installed once at start-up. Main thread.
#pragma once

namespace accounts {

// Makes KVWebCookieRequest::makers() build their requests over MPopCookieRequest.
void installWebCookieMakers();

} // namespace accounts
