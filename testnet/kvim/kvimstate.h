// The server's records of accounts and conferences, shared by the server and its seeded directory.
#pragma once

#include "testnet/kvim/kvimserver.h"

#include <QLoggingCategory>
#include <QSet>

namespace testnet::kvim {

// What the server did that a test of the real app looks for in the network's output (contacts added,
// the captcha's digits). Off unless QT_LOGGING_RULES turns "testnet.kvim.journal.info" on.
Q_DECLARE_LOGGING_CATEGORY(kvimJournal)

struct KvimServer::Account {
    QString login;
    QString password;
    QString nickname, firstName, lastName, location, birthday, phone;
    int sex = 0;         // 1 male, 2 female
    QList<int> placeIds; // country, region and city ids of the directory's places table
    bool bot = false;
    QList<Group> groups;
    QList<Contact> contacts; // contact id = 20 + index; removed entries stay, flagged 0x1
    QList<Offline> offline;
    QSet<QString> authRequestsFrom;
    quint32 listResult = 0;
};

struct KvimServer::Conference {
    QString address;
    QString name;
    QStringList members;
};

} // namespace testnet::kvim
