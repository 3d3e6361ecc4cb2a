// Turns the protocol stacks' reports on the stages of an account's connection ("connecting",
// "logined", "receiving cl: 3 from 10", ...) into the text notification "KVNotification: show log" on
// the main thread. One object for the process, made on the main thread by the account manager's start.
#pragma once

#include "mprotolib/mmp/connectioninfoobserver.h"

#include <QString>

// Posted on the main thread; userInfo "text": the stage text. No sender.
inline const QString kShowLogNotification = QStringLiteral("KVNotification: show log");

class ConnectionInfoHandler : public ConnectionInfoObserver {
public:
    // Made on first call, on the calling thread (whose events it then receives).
    static ConnectionInfoHandler* instance();

    void handleConnectingInfo(IIMProfile* profile, QString text, unsigned code, unsigned current,
                              unsigned total, unsigned extra) override;
    // The text posted for one stage; empty when nothing is to be posted.
    static QString stageText(const QString& text, unsigned code, unsigned current, unsigned total);

private:
    ConnectionInfoHandler() = default;
};
