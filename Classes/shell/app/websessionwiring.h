// What the app answers the web IM session: its analytics and the statistics server's connection
// reports, the push token, the app's sign-in and sign-out of the default session, and a plain alert.
// Installed once at start, before the default session is made. Main thread.
#pragma once

#include "Classes/websession/vavsession.h"

#include <functional>

namespace shell {

class MCPreferenceService;

// The hooks the app installs; `preferences` is asked whether a sign-in must start the session afresh
// after a migration (it must outlive the hooks).
VavSessionAppHooks webSessionHooks(MCPreferenceService& preferences);
void installWebSessionHooks(MCPreferenceService& preferences);

// The app's sign-in state of the default session: sign-in turns automatic reconnection on and
// connects; sign-out marks the user signed off and disconnects; reconnection connects only a user
// who has not signed off, while the network is up.
void signInWebSession(MCPreferenceService& preferences);
void signOutWebSession();
void reconnectWebSession();
// After a phone registration the session starts afresh with the new user: as a sign-in, with the
// session reset first.
void signInAfterPhoneRegistrationWebSession();

// What the sign-in manager's flow asks of the app's sign-in state, as it calls it: a sign-in (also its
// "sign on"), a sign-in after a phone registration, and a sign-out.
struct SignInActions {
    std::function<void()> signIn;
    std::function<void()> signOn;
    std::function<void()> signInAfterPhoneRegistration;
    std::function<void()> signOut;
};
SignInActions signInActions(MCPreferenceService& preferences);

} // namespace shell
