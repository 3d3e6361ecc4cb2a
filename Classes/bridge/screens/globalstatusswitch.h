// The three-segment control that sets the status of all accounts at once: online, invisible, offline.
// It reports the tapped segment (also one already selected) to its delegate; the own-profile screen
// passes that to the status control and selects the segment that matches the accounts. Main thread.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <functional>

class GlobalStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    // 0 online, 1 invisible, 2 offline.
    GlobalStatusButton(int status, QWidget* parent = nullptr);
    int status() const { return status_; }
    QString title() const;
    QSize sizeHint() const override { return {100, 69}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int status_ = 0;
};

class GlobalStatusMetaSwitcher : public QWidget {
    Q_OBJECT
public:
    using Delegate = std::function<void(int status)>;
    static constexpr int kHeight = 69;

    explicit GlobalStatusMetaSwitcher(Delegate delegate, QWidget* parent = nullptr);
    // Selects the segment of `status`; any other value selects none.
    void setCurrentGlobalStatus(int status);
    // The selected segment's status, or -1.
    int currentGlobalStatus() const;
    GlobalStatusButton* segment(int status) const;
    int height() const { return kHeight; }
    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Delegate delegate_;
    std::array<GlobalStatusButton*, 3> segments_{};
};

// The delegate the own-profile screen uses: the choice goes to the status control.
void applyGlobalStatusChoice(int status);
