// The progress screen of the previous version's import: a title, a progress bar and a message over the
// screen it covers; it polls the import once a second and goes when the import has ended and the bar
// has come to rest. While it lives, and while the old folders remain, accounts keep their wrong-password
// alerts back. Main thread.
#pragma once

#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace accounts {

class KVImportViewController : public uikit::BaseViewController {
    Q_OBJECT
public:
    KVImportViewController();
    ~KVImportViewController() override;
    static bool isImportInProgress();
    // The contacts tab shows the screen over its list once a run while old folders remain.
    static bool shouldShow();
    void updateProgressBar();
    uikit::MCAnimatedProgressBar* progressBar() const { return bar_; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void finish();
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    uikit::MCAnimatedProgressBar* bar_ = nullptr;
    QTimer timer_;
    bool finishing_ = false;
};

} // namespace accounts
