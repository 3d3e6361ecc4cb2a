// The loopback KVIM avatar host: "/{domain}/{local}/_kvimavatar{suffix}" answers a generated picture
// with Last-Modified and If-Modified-Since, 404 for ids without one and 500 for "broken" ids, each
// failure with an HTML page. Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QDateTime>
#include <QHash>

namespace testnet::avatars {

class AvatarServer : public Service {
    Q_OBJECT
public:
    AvatarServer();
    QString name() const override { return QStringLiteral("avatars"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;
    void setFault(Fault fault) override;

    QString origin() const { return http_.origin(); }
    // Replaces the picture of `domain`/`local`, dated now; an empty picture removes it.
    void setPicture(const QString& domain, const QString& local, const QByteArray& picture);
    int requestCount() const { return requests_; }
    int heldCount() const { return int(held_.size()); }
    // Answers are held back while set; lifting the hold answers them.
    void setHold(bool hold);

private:
    void handle(const http::Request& request, const http::Responder& responder);

    struct Picture {
        QByteArray bytes;
        QDateTime time;
    };
    http::Server http_;
    QHash<QString, Picture> pictures_; // "domain/local" -> picture; absent: generated
    QList<QPair<http::Request, http::Responder>> held_;
    bool hold_ = false;
    int requests_ = 0;
};

} // namespace testnet::avatars
