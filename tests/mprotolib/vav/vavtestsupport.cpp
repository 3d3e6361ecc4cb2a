#include "tests/mprotolib/vav/vavtestsupport.h"

#include <QJsonDocument>
#include <QUrl>

namespace vavtest {

quint64 FakeTransport::start(const Call& call, Done done) {
    sent_->append(Sent{++next_, call, std::move(done), false});
    return next_;
}

void FakeTransport::cancel(quint64 id) {
    for (Sent& s : *sent_) {
        if (s.id == id) {
            s.answered = true;
            s.done = nullptr;
        }
    }
}

FakeTransport::Sent* FakeTransport::pending(const QString& path) {
    for (Sent& s : *sent_) {
        if (!s.answered && s.call.path == path) {
            return &s;
        }
    }
    return nullptr;
}

int FakeTransport::count(const QString& path) const {
    int n = 0;
    for (const Sent& s : *sent_) {
        n += s.call.path == path ? 1 : 0;
    }
    return n;
}

QByteArray envelope(int status, const QJsonObject& data, int detail) {
    QJsonObject response{{QStringLiteral("statusCode"), status},
                         {QStringLiteral("statusText"), QStringLiteral("x")},
                         {QStringLiteral("requestId"), QStringLiteral("1")},
                         {QStringLiteral("data"), data}};
    if (detail) {
        response.insert(QStringLiteral("statusDetailCode"), detail);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), response}}).toJson(QJsonDocument::Compact);
}

bool FakeTransport::replyRaw(const QString& path, int httpStatus, const QByteArray& body) {
    Sent* s = pending(path);
    if (!s) {
        return false;
    }
    s->answered = true;
    Done done = std::move(s->done);
    if (done) {
        done(httpStatus, body);
    }
    return true;
}

bool FakeTransport::reply(const QString& path, int status, const QJsonObject& data, int detail) {
    return replyRaw(path, 200, envelope(status, data, detail));
}

QString FakeTransport::param(const Sent& sent, const QString& key) {
    if (sent.call.form.contains(key)) {
        return sent.call.form.value(key);
    }
    const QUrl url(sent.call.url);
    for (const QString& pair : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0 && pair.left(eq) == key) {
            return QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        }
    }
    return {};
}

} // namespace vavtest
