// The configuration file and host:port values come from the user: any bytes must parse or be refused.
#include "platform/foundation/config.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::Config config;
    if (config.parse(text)) {
        config.list(QStringLiteral("kvim"), QStringLiteral("domains"));
        config.hostPort(QStringLiteral("kvim"), QStringLiteral("server"));
        config.url(QStringLiteral("uvo"), QStringLiteral("api"));
        config.boolean(QStringLiteral("a"), QStringLiteral("b"));
    }
    if (const auto hostPort = platform::HostPort::parse(text, 2042))
        platform::isLoopbackHost(hostPort->host);
    platform::mayCarryCredentials(QUrl(text));
    return 0;
}
