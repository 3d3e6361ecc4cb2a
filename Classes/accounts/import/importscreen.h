// The progress screen of the previous version's import: a title, a progress bar and a message over a
// still picture of the screen it covers; it polls the import once a second and, once the import has
// ended and the bar has come to rest, fades its backdrop out onto that picture and goes. While it lives,
// and while the old folders remain, accounts keep their wrong-password alerts back. Main thread.
#pragma once

#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace accounts {

class KVImportViewController : public uikit::BaseViewController {
    Q_OBJECT
public:
    // `background`: the view the screen covers, whose picture is taken now; none shows the backdrop
    // alone.
    explicit KVImportViewController(QWidget* background = nullptr);
    ~KVImportViewController() override;
    static bool isImportInProgress();
    // The contacts tab shows the screen over its list once a run while old folders remain, or when this
    // run's import brought accounts over.
    static bool shouldShow();
    void updateProgressBar();
    uikit::MCAnimatedProgressBar* progressBar() const { return bar_; }
    const QImage& backImage() const { return backImage_; }
    QWidget* gradView() const { return gradView_; }
    // The backdrop's opacity: 1 until the screen starts to go, then down to 0 in a quarter of a second.
    double gradOpacity() const;
    bool isDismissing() const { return finishing_; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void dismiss();
    QImage backImage_;
    QLabel* backImageView_ = nullptr;
    QWidget* gradView_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    uikit::MCAnimatedProgressBar* bar_ = nullptr;
    QTimer timer_;
    bool finishing_ = false;
    bool looked_ = false;
};

} // namespace accounts
