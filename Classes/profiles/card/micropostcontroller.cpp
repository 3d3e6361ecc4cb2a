#include "Classes/profiles/card/micropostcontroller.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace profiles {

namespace {
constexpr int kBoxGap = 7;
} // namespace

KVModalMicropostController::KVModalMicropostController(QWidget* parent)
    : uikit::KVModalTextInputController(parent) {}

QString KVModalMicropostController::micropostStatusButtonIcon() const {
    return optionBoolForKey(kAsStatusKey) ? QStringLiteral("red_checkbox_checked")
                                          : QStringLiteral("red_checkbox_unchecked");
}

QPushButton* KVModalMicropostController::micropostStatusButton() {
    if (button_) {
        return button_;
    }
    options().insert(kAsStatusKey, false);
    button_ = new QPushButton(containerView());
    button_->setObjectName(QStringLiteral("micropostAsStatus"));
    button_->setFlat(true);
    button_->setCheckable(false);
    button_->setCursor(Qt::PointingHandCursor);
    const QString title = uikit::loc(QStringLiteral("_micropost_make_as_my_status"));
    button_->setAccessibleName(title);
    const QSize box = uikit::Artwork::pointSize(micropostStatusButtonIcon());
    button_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; text-align: left;"
                       " padding-left: %1px; color: rgb(115,115,115); font-size: 12px; }"
                       "QPushButton:focus { color: rgb(40,90,160); }")
            .arg(box.width() + kBoxGap));
    button_->setText(title);
    auto* shadow = new QGraphicsDropShadowEffect(button_);
    shadow->setColor(Qt::white);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(1);
    button_->setGraphicsEffect(shadow);
    box_ = new QLabel(button_);
    box_->setObjectName(QStringLiteral("micropostAsStatusBox"));
    box_->setPixmap(
        QPixmap::fromImage(uikit::Artwork::image(micropostStatusButtonIcon(), devicePixelRatioF())));
    box_->setFixedSize(box);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button_, &QPushButton::clicked, this,
            &KVModalMicropostController::onMicroPostStatusButtonClicked);
    button_->show();
    return button_;
}

void KVModalMicropostController::onMicroPostStatusButtonClicked() {
    options().insert(kAsStatusKey, !optionBoolForKey(kAsStatusKey));
    if (box_) {
        box_->setPixmap(
            QPixmap::fromImage(uikit::Artwork::image(micropostStatusButtonIcon(), devicePixelRatioF())));
    }
    layoutContent();
}

void KVModalMicropostController::layoutContent() {
    uikit::KVModalTextInputController::layoutContent();
    QPushButton* button = micropostStatusButton();
    const QFontMetrics metrics(button->font());
    const QSize box = box_->size();
    int w = metrics.horizontalAdvance(button->text()) + box.width() + kBoxGap + 4;
    const int height = std::max(box.height(), metrics.height());
    const bool landscape = this->width() > this->height() && this->height() < 500;
    QRect frame;
    if (!landscape) {
        // Under the text, at the icon's left edge; the text ends where the box begins.
        const int x = icon_->isVisible() ? icon_->x() : textView()->x();
        frame =
            QRect(x, bottomBar()->y() - height - 5, std::min(w, containerView()->width() - 2 * x), height);
        QRect text = textView()->geometry();
        text.setHeight(std::max(0, std::min(text.height(), frame.y() - text.y())));
        textView()->setGeometry(text);
    } else {
        // In the bar between the length label and the done button.
        const int left = lengthLabel()->geometry().right() + 10;
        const int free = std::max(0, doneButton()->x() - left - 10);
        w = std::min(w, free);
        frame = QRect(left + (free - w) / 2,
                      bottomBar()->y() + cancelButton()->geometry().center().y() - height / 2, w, height);
    }
    button->setGeometry(frame);
    box_->move(0, (frame.height() - box.height()) / 2);
    button->raise();
}

} // namespace profiles
