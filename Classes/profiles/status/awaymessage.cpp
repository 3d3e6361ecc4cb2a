/*
 * Lets the user edit the message of the default web session: loadView fills the editor from the
 * session, and leaving the screen sends the text back through publish, edited or not. Both ends
 * ask isAway which of the two messages is meant, so if the state changes in between, the text goes
 * to the other one. Without a session the editor stays empty and nothing is published.
 */
#include "Classes/profiles/status/awaymessage.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/ui/baritem.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace profiles {

namespace {

// The session's own dictionary carries the state as a plain key.
bool isAway(const QVariantMap& self) {
    return self.value(QStringLiteral("state")).toString() == QLatin1String("away");
}

} // namespace

StatusMessageViewController::StatusMessageViewController() {
    setObjectName(QStringLiteral("statusMessageEditor"));
}

void StatusMessageViewController::loadView() {
    Screen::loadView();
    auto* clear = new platform::ui::BarItem(uikit::loc(QStringLiteral("Clear")), this);
    clear->setObjectName(QStringLiteral("statusMessageClear"));
    connect(clear, &platform::ui::BarItem::triggered, this, &StatusMessageViewController::onClearMessage);
    setRightItem(clear);
    // The Window colour set below is painted only with auto fill on.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(239, 239, 239));
    setPalette(palette);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("statusMessageText"));
    text_->setAccessibleName(uikit::loc(QStringLiteral("Status message")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(text_);
    if (VavSession* session = VavSession::defaultSession()) {
        const QVariantMap& self = session->selfBuddyInfo();
        const QString message = isAway(self) ? session->awayMessage() : session->statusMessage();
        text_->setPlainText(wimurl::decodeHTMLEntities(message));
    }
}

void StatusMessageViewController::viewDidAppear(bool animated) {
    Screen::viewDidAppear(animated);
    text_->setFocus(Qt::OtherFocusReason);
}

void StatusMessageViewController::viewWillDisappear(bool animated) {
    publish();
    Screen::viewWillDisappear(animated);
}

void StatusMessageViewController::onClearMessage() {
    text_->clear();
}

void StatusMessageViewController::publish() {
    VavSession* session = VavSession::defaultSession();
    if (!session || !text_) {
        return;
    }
    // A reference, not a copy: the inserts below write into the session's own dictionary, under
    // the keys the badge's statusStringForBuddy reads.
    QVariantMap& self = session->selfBuddyInfo();
    const bool away = isAway(self);
    QString text = text_->toPlainText();
    // Clearing the editor while away publishes the stock text instead; an empty status message
    // goes out as it is.
    if (away && text.isEmpty()) {
        text = uikit::loc(QStringLiteral("I'm currently away..."));
    }
    // The message is one line: line feeds go without a space in their place.
    const QString message = text.remove(u'\n');
    if (away) {
        session->setAwayMessage(message);
        session->setState(5, message);
        self.insert(QStringLiteral("awayMsg"), message);
    } else {
        session->setStatusMessage(message);
        // The message is read back from the session, so it has to be stored there first.
        session->setStatus(session->statusMessage());
        self.insert(QStringLiteral("statusMsg"), message);
    }
}

} // namespace profiles
