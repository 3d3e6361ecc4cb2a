// The editor of an answer to somebody's micropost: the modal text input with a check box under the text
// that makes the answer the user's status as well. The box starts unchecked in every new editor; the
// caller reads its state with optionBoolForKey(kAsStatusKey) when the text is done. Main thread.
#pragma once

#include "Classes/uikit/panels/modalpanels.h"

class QLabel;
class QPushButton;

namespace profiles {

class KVModalMicropostController : public uikit::KVModalTextInputController {
    Q_OBJECT
public:
    inline static const QString kAsStatusKey =
        QStringLiteral("kModalTextInputControllerOptionUserMicroPostAsStatusKey");

    explicit KVModalMicropostController(QWidget* parent = nullptr);

    // Made on first use, unchecked.
    QPushButton* micropostStatusButton();
    QString micropostStatusButtonIcon() const;
    void onMicroPostStatusButtonClicked();

protected:
    void layoutContent() override;

private:
    QPushButton* button_ = nullptr;
    QLabel* box_ = nullptr;
};

} // namespace profiles
