// The editor of the message the web IM session publishes: the away message while the user is away,
// otherwise the status message. The text is published when the screen is left. Main thread.
#pragma once

#include "platform/ui/screen.h"

class QPlainTextEdit;

namespace profiles {

class StatusMessageViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    StatusMessageViewController();
    QPlainTextEdit* statusMessage() const { return text_; }
    void onClearMessage();
    // What leaving the screen publishes (also called by it).
    void publish();

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    QPlainTextEdit* text_ = nullptr;
};

} // namespace profiles
