// The about screen: the app's picture with its version and build, what the app is, and the company line.
// Main thread only.
#pragma once

#include "platform/ui/screen.h"

class QLabel;

namespace shell {

class AboutViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    static constexpr int kVersionTop = 200;
    static constexpr int kCompanyTop = 338;

    AboutViewController();
    // "Version X (build Y)" from the values written at every start.
    static QString getBuildInfo();

    QWidget* logoView() const { return logo_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* aboutLabel() const { return about_; }
    QLabel* companyLabel() const { return company_; }

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layout();

    QWidget* logo_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* about_ = nullptr;
    QLabel* company_ = nullptr;
};

} // namespace shell
