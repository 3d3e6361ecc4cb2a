#include "platform/foundation/boundedreply.h"

#include "platform/foundation/clock.h"

#include <QNetworkReply>
#include <QVariant>

namespace platform {

namespace {

constexpr char kOverrunProperty[] = "tivra.replyOverrun";
constexpr qint64 kSlack = 256 * 1024;

void stop(QNetworkReply* reply, ReplyOverrun why) {
    if (reply->isFinished() || reply->property(kOverrunProperty).isValid()) {
        return;
    }
    reply->setProperty(kOverrunProperty, int(why));
    reply->abort();
}

} // namespace

void boundReply(QNetworkReply* reply, const ReplyBounds& bounds) {
    if (!reply) {
        return;
    }
    if (bounds.maxBytes > 0) {
        // Qt stops reading somewhat short of its buffer's size (a piece of the socket's), so the buffer
        // leaves room past the cap: a reader that reads only at the end still sees the cap passed, and
        // Qt holds back the rest.
        reply->setReadBufferSize(bounds.maxBytes + kSlack);
        const qint64 cap = bounds.maxBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, cap](qint64 received, qint64 total) {
                             if (received > cap || total > cap) {
                                 stop(reply, ReplyOverrun::TooLarge);
                             }
                         });
        // Progress is reported at most every so often, and not again once Qt holds the body back: what
        // waits unread tells a reader that reads at the end.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cap] {
            if (reply->bytesAvailable() > cap) {
                stop(reply, ReplyOverrun::TooLarge);
            }
        });
    }
    if (bounds.totalMs > 0) {
        Clock::instance().callAfter(bounds.totalMs, reply, [reply] { stop(reply, ReplyOverrun::TimedOut); });
    }
}

ReplyOverrun replyOverrun(const QNetworkReply* reply) {
    const QVariant why = reply ? reply->property(kOverrunProperty) : QVariant();
    return why.isValid() ? ReplyOverrun(why.toInt()) : ReplyOverrun::None;
}

} // namespace platform
