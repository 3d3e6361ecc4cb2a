/*
 * Drops reports for accounts no longer held, turns the rest into one line of text and posts it to
 * whoever shows the log.
 */
#include "Classes/contacts/connectioninfohandler.h"

#include "mprotolib/improfileslib/improfilesmanager.h"
#include "platform/foundation/notificationcenter.h"

ConnectionInfoHandler* ConnectionInfoHandler::instance() {
    // Never deleted, so the pointer stays valid until the process ends.
    static ConnectionInfoHandler* handler = new ConnectionInfoHandler;
    return handler;
}

QString ConnectionInfoHandler::stageText(const QString& text, unsigned code, unsigned current,
                                         unsigned total) {
    QString out = text;
    // With text "receiving cl", a non-zero code, current 3 and total 10 the result is "receiving
    // cl: 3 from 10"; a zero code or zero current leaves the text without a counter.
    if (code != 0 && current != 0)
        out += QStringLiteral(": %1 from %2").arg(current).arg(total);
    return out;
}

void ConnectionInfoHandler::handleConnectingInfo(IIMProfile* profile, QString text, unsigned code,
                                                 unsigned current, unsigned total, unsigned) {
    // A report may arrive after its account is gone: only held accounts count.
    if (!profile || !IMProfilesManager::instance()->hasProfile(profile))
        return;
    const QString line = stageText(text, code, current, total);
    if (line.isEmpty())
        return;
    platform::NotificationCenter::instance().post(kShowLogNotification, nullptr,
                                                  {{QStringLiteral("text"), line}});
}
