#include "Classes/messages/message/mcmicropostmsg.h"

#include "Classes/messages/processing/msginfo.h"
#include "platform/foundation/config.h"

#include <QUrl>
#include <iterator>

std::uint64_t MCMicropostMsg::makePostIdFromId1(std::uint32_t id1, std::uint32_t id2) {
    return msginfo::postIdFromHalves(id1, id2);
}

std::uint64_t MCMicropostMsg::postId(const MCMsg& message) {
    const std::optional<KVMicropostMessage>& post = message.row().micropost;
    if (message.type() != std::int32_t(MCMsgType::Micropost) || !post) {
        return 0;
    }
    return post->postId ? post->postId : makePostIdFromId1(post->postId1, post->postId2);
}

QString MCMicropostMsg::buidWebURL(const MCMsg& message) {
    const std::optional<KVMicropostMessage>& post = message.row().micropost;
    return buidWebURL(postId(message), post ? post->senderEmail : QString());
}

QString MCMicropostMsg::buidWebURL(std::uint64_t postId, const QString& senderEmail) {
    if (postId == 0 || senderEmail.trimmed().isEmpty()) {
        return {};
    }
    // The address comes from the network: encoded, so it cannot add parameters of its own.
    return QStringLiteral("%1/my/friends-history/?frommail=%2&fromid=%3")
        .arg(zelvoOrigin(), QString::fromLatin1(QUrl::toPercentEncoding(senderEmail, "@")),
             QString::number(qulonglong(postId), 16));
}

QString MCMicropostMsg::textAverageLengthForString(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("0");
    }
    static constexpr int kBounds[] = {1, 10, 100, 200, 300, 400, 501};
    const auto length = int(text.size());
    for (std::size_t i = 0; i + 1 < std::size(kBounds); ++i) {
        if (length >= kBounds[i] && length < kBounds[i + 1]) {
            return QStringLiteral("%1-%2").arg(kBounds[i]).arg(kBounds[i + 1] - 1);
        }
    }
    return QString::number(length);
}

QString MCMicropostMsg::zelvoOrigin() {
    const QString value = platform::Config::instance()
                              .string(QStringLiteral("profiles"), QStringLiteral("zelvo"),
                                      QStringLiteral("zelvo.korvel.invalid"))
                              .trimmed();
    if (!value.contains(QLatin1String("://")))
        return QStringLiteral("https://") + value;
    const QUrl url(value);
    // The pages carry the account's session cookie: https, or http that stays on this machine.
    if (url.scheme() == QLatin1String("http") && platform::isLoopbackHost(url.host()))
        return QStringLiteral("http://") + url.authority();
    return QStringLiteral("https://") + url.authority();
}
