// The interface's language for what Qt itself draws (file dialogs, the standard buttons and the
// context menus of text fields, dates and numbers): Russian, whatever LANG says. Main thread, once at
// start, after the application exists.
#pragma once

namespace platform::ui {

// Sets the default locale to Russian and loads Qt's own Russian texts where they are installed. False
// when they are not (Qt's dialogs then speak English).
bool installInterfaceLanguage();

} // namespace platform::ui
