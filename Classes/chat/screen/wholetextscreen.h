// The whole text of a message that its row shows only in part: plain text that can be read, selected and
// copied, however long a peer made it. It is laid out only as far as it is on screen, in paragraphs of a
// bounded length. Main thread.
#pragma once

#include "platform/ui/screen.h"

#include <QStringList>

class QPlainTextEdit;

namespace chatscreen {

class WholeTextScreen : public platform::ui::Screen {
    Q_OBJECT
public:
    // The longest paragraph laid out at once; a longer one is broken at a space near its end, or there.
    static constexpr qsizetype kParagraphLimit = 1000;
    static QStringList paragraphs(const QString& text);

    WholeTextScreen(const QString& text, const QString& title, QWidget* parent = nullptr);
    QPlainTextEdit* textView() const { return view_; }

private:
    QPlainTextEdit* view_ = nullptr;
};

} // namespace chatscreen
