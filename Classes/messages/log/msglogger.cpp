#include "Classes/messages/log/msglogger.h"

#include "platform/foundation/clock.h"

#include <QDir>
#include <atomic>

namespace {

std::atomic<bool> g_fileTaken{false};

QString describe(const QVariantMap& info) {
    QStringList parts;
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        parts << it.key() + QStringLiteral(" = ") + it.value().toString();
    }
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace

MsgLogger::MsgLogger(QString documentsPath) : documentsPath_(std::move(documentsPath)) {}

MsgLogger::~MsgLogger() {
    closeFile();
}

QString MsgLogger::logFilePath() const {
    const QString path = QDir(documentsPath_).filePath(QStringLiteral("messages.log"));
    if (QFile::exists(path)) {
        return path;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return {};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write((QStringLiteral("LOG FILE CREATED AT ") +
                platform::Clock::instance().now().toString(Qt::ISODateWithMs))
                   .toUtf8());
    return path;
}

QFile* MsgLogger::file() {
    if (file_ || asked_) {
        return file_.get();
    }
    asked_ = true;
    if (g_fileTaken.exchange(true)) {
        return nullptr;
    }
    const QString path = logFilePath();
    if (path.isEmpty()) {
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        return nullptr;
    }
    file_ = std::move(file);
    return file_.get();
}

void MsgLogger::closeFile() {
    file_.reset();
}

void MsgLogger::log(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return;
    }
    QFile* f = file();
    if (!f) {
        return;
    }
    f->write((QStringLiteral("\n") + platform::Clock::instance().now().toString(Qt::ISODateWithMs) +
              QStringLiteral(": ") + text)
                 .toUtf8());
    f->flush();
}

void MsgLogger::logPushMsgWithInfo(const QVariantMap& info, const QString& buddy) {
    log(QStringLiteral("PUSH MSG from buddy %1 with msg info %2").arg(buddy, describe(info)));
}

void MsgLogger::logOfflineMsgWithInfo(const QVariantMap& info, const QString& buddy) {
    log(QStringLiteral("OFFLINE MSG from buddy %1 with msg info %2").arg(buddy, describe(info)));
}

void MsgLogger::resetForTesting() {
    g_fileTaken = false;
}
