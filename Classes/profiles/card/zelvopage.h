// The page of a mailbox on the social network, opened signed in: the KVIM account asks its server for a
// one-time session key, and the web screen opens the sign-in link that leads to the page. Main thread.
#pragma once

#include <QString>

class OBJCMMP_Profile;

namespace platform::ui {
class Screen;
}

namespace profiles {

// Pushes the web screen of `email`'s page on `from`'s navigation stack once the key arrives; nothing
// when `from` is gone by then, or without a key.
void openZelvoPage(OBJCMMP_Profile* account, const QString& email, platform::ui::Screen* from);

} // namespace profiles
