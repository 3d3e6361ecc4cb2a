// Holds a network reply to what its caller takes: no more body than a cap, and no longer in all than a
// time, however slowly or endlessly the other side sends. Qt reads no further ahead of the reader than
// the cap, so an endless body is held back by the connection itself rather than buffered, and the reply
// is aborted as soon as it passes the cap or its time. Runs on the reply's thread.
#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace platform {

struct ReplyBounds {
    qint64 maxBytes = 0; // 0: no cap
    int totalMs = 0;     // 0: no time limit
};

enum class ReplyOverrun { None, TooLarge, TimedOut };

// Binds `reply` to `bounds` from now on; a bound that stops it aborts the reply, which then finishes
// with OperationCanceledError, and replyOverrun() tells which bound it was.
void boundReply(QNetworkReply* reply, const ReplyBounds& bounds);
ReplyOverrun replyOverrun(const QNetworkReply* reply);

} // namespace platform
