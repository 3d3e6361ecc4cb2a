// The message log: time-stamped lines in "messages.log" in the Documents folder, in which the queue, the
// save operation and the agents could describe what happened to each message. It is switched off:
// defaultLogger() is null, so every log call through it is a call on nothing, and no message text
// reaches a file. A logger made on purpose (a diagnosis) writes; the file is opened once per process.
// Main thread.
#pragma once

#include <QFile>
#include <QString>
#include <QVariantMap>
#include <memory>

class MsgLogger {
public:
    // The shared logger: none, the log is off.
    static MsgLogger* defaultLogger() { return nullptr; }

    explicit MsgLogger(QString documentsPath);
    ~MsgLogger();

    // The log file's path; created with its first line when missing; empty when it cannot be made.
    QString logFilePath() const;
    // The open file: opened by the first logger of the process that asks, at its end; null when that
    // failed or another logger has it.
    QFile* file();
    void closeFile();

    // Appends "\n<time>: <text>"; nothing for a blank text or without a file. Entries keep the order of
    // the calls.
    void log(const QString& text);
    void logPushMsgWithInfo(const QVariantMap& info, const QString& buddy);
    void logOfflineMsgWithInfo(const QVariantMap& info, const QString& buddy);

    // Tests: lets the next logger open the file again.
    static void resetForTesting();

private:
    const QString documentsPath_;
    std::unique_ptr<QFile> file_;
    bool asked_ = false;
};
