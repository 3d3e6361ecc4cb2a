// The loopback web site of the maker and of the networks: the feedback form's support address, which takes
// a multipart post and answers 200, and the plain pages the app opens in its browser (the maker's other
// apps, the user agreement, the password reminders, the UVO join page). Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"
#include "testnet/uvo/http.h"

#include <QList>

namespace testnet::web {

class WebServer : public Service {
    Q_OBJECT
public:
    WebServer();
    QString name() const override { return QStringLiteral("web"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;
    void setFault(Fault fault) override;

    // The bodies of the feedback posts taken so far.
    const QList<QByteArray>& feedback() const { return feedback_; }

private:
    void handle(const http::Request& request, const http::Responder& responder);

    http::Server http_;
    QList<QByteArray> feedback_;
};

} // namespace testnet::web
