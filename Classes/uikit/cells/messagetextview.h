// A message's text as the reader sees it: the peer's plain text converted to our own XHTML (escaped
// text, emoticon pictures, links) and shown by the platform's styled text view; a tapped link goes to
// the link router. Main thread only.
#pragma once

#include "platform/ui/styledtext.h"

namespace uikit {

class MessageTextView : public platform::ui::StyledTextView {
    Q_OBJECT
public:
    explicit MessageTextView(QWidget* parent = nullptr);
    // Shows `text` (plain text from a peer); phone numbers become links only where calls are possible.
    void setMessageText(const QString& text);
    QString messageText() const { return text_; }
    QString xhtml() const { return xhtml_; }

private:
    QString text_;
    QString xhtml_;
};

// The XHTML of a message text, as the message store keeps it.
QString messageXhtml(const QString& text, bool phoneNumbers);

} // namespace uikit
