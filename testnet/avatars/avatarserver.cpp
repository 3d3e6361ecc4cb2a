/*
 * Answers avatar requests from stored pictures or from ones generated out of the path. Each
 * request goes through handle(), which parks it while a hold is set, or else picks a status and
 * sends one answer. Lifting the hold sends the parked requests through handle() again, so they see
 * the pictures as they are at that moment.
 */
#include "testnet/avatars/avatarserver.h"

#include "testnet/avatars/png.h"

#include <QLocale>

namespace testnet::avatars {

namespace {
const char* const kHttpDate = "ddd, dd MMM yyyy hh:mm:ss";

QByteArray httpDate(const QDateTime& time) {
    return QLocale::c().toString(time.toUTC(), QString::fromLatin1(kHttpDate)).toLatin1() + " GMT";
}

QDateTime parseHttpDate(const QByteArray& text) {
    // Text without the GMT ending gives an invalid time, which handle() treats as no condition at
    // all.
    if (!text.endsWith(" GMT")) {
        return {};
    }
    QDateTime time =
        QLocale::c().toDateTime(QString::fromLatin1(text.chopped(4)), QString::fromLatin1(kHttpDate));
    // The text was read as local time; this relabels it as UTC without moving the clock reading.
    time.setTimeSpec(Qt::UTC);
    return time;
}
} // namespace

AvatarServer::AvatarServer() {
    http_.setHandler([this](const http::Request& request, const http::Responder& responder) {
        handle(request, responder);
    });
}

bool AvatarServer::start(QString* error) {
    return http_.listen(error);
}

void AvatarServer::stop() {
    http_.close();
}

void AvatarServer::setFault(Fault fault) {
    Service::setFault(fault);
    http_.setFault(fault);
}

void AvatarServer::writeConfig(ConfigWriter& config) const {
    config.set(QStringLiteral("avatars"), QStringLiteral("kvim"), http_.origin());
}

void AvatarServer::setPicture(const QString& domain, const QString& local, const QByteArray& picture) {
    // The milliseconds are subtracted because Last-Modified carries whole seconds: a stored
    // fraction would make the client's returned date look older than the picture.
    pictures_.insert(domain + QLatin1Char('/') + local,
                     Picture{picture, QDateTime::currentDateTimeUtc().addMSecs(
                                          -QDateTime::currentMSecsSinceEpoch() % 1000)});
}

void AvatarServer::setHold(bool hold) {
    hold_ = hold;
    if (!hold) {
        // hold_ is already false, so handle() answers these in order of arrival instead of parking
        // them again.
        const auto pending = std::move(held_);
        held_.clear();
        for (const auto& [request, responder] : pending) {
            handle(request, responder);
        }
    }
}

void AvatarServer::handle(const http::Request& request, const http::Responder& responder) {
    if (hold_) {
        held_.append({request, responder});
        return;
    }
    ++requests_;
    http::Response out;
    out.headOnly = request.method == "HEAD";
    // "/domain/local/_kvimavatar{suffix}", where the client may glue "&rnd=N" to the path.
    QString path = request.path;
    const qsizetype rnd = path.indexOf(QLatin1String("&rnd="));
    if (rnd >= 0) {
        path.truncate(rnd);
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool wellFormed = parts.size() == 3 && parts[2].startsWith(QLatin1String("_kvimavatar"));
    const QString key = wellFormed ? parts[0] + QLatin1Char('/') + parts[1] : QString();
    Picture picture;
    // An entry with empty bytes still counts as found, so no generated picture takes its place and
    // the answer is 404.
    if (wellFormed && pictures_.contains(key)) {
        picture = pictures_.value(key);
    } else if (wellFormed && !parts[1].startsWith(QLatin1String("noavatar")) &&
               !parts[1].startsWith(QLatin1String("broken"))) {
        // The suffix is part of the seed, so each suffix gets its own picture; the fixed date lets
        // a repeated conditional request end in 304.
        picture = Picture{generatedPng(key + parts[2]), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    }
    // Tested before the empty picture, so a "broken" id answers 500 even when a picture was set
    // for it.
    if (wellFormed && parts[1].startsWith(QLatin1String("broken"))) {
        out.status = 500;
    } else if (picture.bytes.isEmpty()) {
        out.status = 404;
    }
    if (out.status != 200) {
        out.contentType = "text/html; charset=utf-8";
        out.body = errorPage(out.status);
        responder.send(out);
        return;
    }
    out.headers.append({"Last-Modified", httpDate(picture.time)});
    const QDateTime since = parseHttpDate(request.header("if-modified-since"));
    if (since.isValid() && since >= picture.time) {
        out.status = 304;
        out.contentType.clear();
        responder.send(out);
        return;
    }
    out.contentType = "image/png";
    out.body = picture.bytes;
    responder.send(out);
}

TESTNET_REGISTER_SERVICE("avatars", AvatarServer);

} // namespace testnet::avatars
