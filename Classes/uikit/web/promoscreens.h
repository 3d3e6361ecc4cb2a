// Two page screens on the in-app browser: a simple page with a title and a spinner, signed on through
// the session when asked, that closes on "application:closeWindow"; and a contact's extra information
// page, given as HTML by the session. Main thread only.
#pragma once

#include "Classes/uikit/web/webviewcontroller.h"

namespace uikit {

class PromoViewController : public WebViewController {
    Q_OBJECT
public:
    explicit PromoViewController(QWidget* parent = nullptr);
    void setTitleString(const QString& title);
    // Loads the page: with autoClientToWebWithDestUrl through the web IM session's sign-on link for
    // it, when the session gives one, else the address as it is. The address asked for stays the one
    // shown and opened on the desktop.
    void setPageUrl(const QUrl& url);
    bool autoClientToWebWithDestUrl = true;
};

class MoreBuddyInfoViewController : public WebViewController {
    Q_OBJECT
public:
    explicit MoreBuddyInfoViewController(QWidget* parent = nullptr);
    // The contact's record: "yavId", "displayName", "service", "userType".
    void setBuddy(const QVariantMap& buddy);
    QVariantMap buddy() const { return buddy_; }
    // The session's answer for a contact; ignored unless it is for this screen's contact.
    void hostBuddyInfoArrived(const QString& yavId, const QString& html);
    // The information page for "imserv" contacts without HTML.
    QUrl imServicePage = QUrl(QStringLiteral("https://korvel.invalid/imserv/info"));
    // Asks the session for a contact's host information.
    std::function<void(const QString& yavId)> requestBuddyInfo;
    // The HTML as shown: a viewport head in front unless the page brings its own.
    static QString wrappedHtml(const QString& html);

private:
    QVariantMap buddy_;
};

} // namespace uikit
