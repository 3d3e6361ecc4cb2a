// The SecurID question of a web IM sign-in: a six-digit code field (digits only, Send once all six are
// there), Cancel and Send in the bar, and a "signing in" overlay while the answer goes out. The answer
// and the cancellation go to the screen's callbacks; present() shows it modally for a session and its
// delegate. Nothing in the app creates that delegate, so nothing opens the screen yet. Main thread.
#pragma once

#include "Classes/websession/vavsession.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QLineEdit>
#include <QPointer>
#include <functional>

class VavSessionDelegate;
namespace platform::ui {
class BarItem;
}
namespace uikit {
class ProgressOverlayView;
class TextInputCell;
} // namespace uikit

// Keeps a line edit to the SecurID field rule: each typed, pasted or composed edit is let through only
// when the rule allows it, and never beyond six digits.
class SecurIdFieldRule : public QObject {
    Q_OBJECT
public:
    explicit SecurIdFieldRule(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the edit that puts `replacement` in the selection's place (or deletes, when empty) may be.
    bool allows(const QString& replacement);

    QLineEdit* field_;
};

class SecurIDChallengeController : public platform::ui::Screen,
                                   public platform::ui::TableDataSource,
                                   public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SecurIDChallengeController();

    // Shows a new screen for `session` over `root`, in its own navigation stack; the answer and the
    // cancellation go to `delegate`, which must outlive the screen.
    static SecurIDChallengeController* present(platform::ui::Screen* root, VavSession* session,
                                               VavSessionDelegate* delegate);

    void setVavSession(VavSession* session) { session_ = session; }
    VavSession* vavSession() const { return session_; }
    QString challengeAnswer() const;
    QLineEdit* securIDField() const { return field_; }
    platform::ui::BarItem* saveButton() const { return send_; }
    platform::ui::BarItem* cancelButton() const { return cancel_; }
    uikit::ProgressOverlayView* progressView() const { return progress_; }

    void onSend();
    void onCancel();

    // The code, after Send; the screen stays until the callback closes it.
    std::function<void(SecurIDChallengeController&, const QString& answer)> onAnswer;
    std::function<void(SecurIDChallengeController&)> onCancelled;

    int numberOfRows(platform::ui::TableView&, int) const override { return 1; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForFooter(platform::ui::TableView&, int section) const override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<VavSession> session_;
    platform::ui::TableView* table_ = nullptr;
    QPointer<uikit::TextInputCell> cell_;
    QLineEdit* field_ = nullptr;
    platform::ui::BarItem* send_ = nullptr;
    platform::ui::BarItem* cancel_ = nullptr;
    uikit::ProgressOverlayView* progress_ = nullptr;
};
