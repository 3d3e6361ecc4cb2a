// The parent side of the tests that kill a burst with SIGKILL: each life runs this test binary again as a
// child that writes a line "queued N" for every message it has handed in, and is killed at a random
// moment of that output or left to finish. Test thread only.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <csignal>

namespace tivra::test {

// Rounds of a kill test: TIVRA_KILL_ROUNDS, else 3 (a few in CI, many before a change to the store).
inline int killRounds() {
    return qEnvironmentVariableIsSet("TIVRA_KILL_ROUNDS") ? qEnvironmentVariableIntValue("TIVRA_KILL_ROUNDS")
                                                          : 3;
}

struct ChildLife {
    bool started = false;
    // A life left to finish: it ended in time, and with which code.
    bool finished = false;
    int exitCode = -1;
    bool killed = false;
    QByteArray output;
};

// Runs the child test `gtestFilter` with the variables `env` added. With `maxLines` >= 0 it is killed
// after a random number of "queued " lines, from none to `maxLines` (its end included, while it may still
// be storing), plus a random pause of up to `maxPauseUs` microseconds; otherwise it has `finishMs` to end.
inline ChildLife runChildLife(const QString& gtestFilter, const QList<std::pair<QString, QString>>& env,
                              int maxLines, int maxPauseUs, int finishMs = 90000) {
    ChildLife life;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) {
        environment.insert(name, value);
    }
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    life.started = child.waitForStarted();
    if (!life.started) {
        return life;
    }
    if (maxLines < 0) {
        life.finished = child.waitForFinished(finishMs);
        life.exitCode = child.exitCode();
        life.output = child.readAllStandardOutput();
        return life;
    }
    const int target = QRandomGenerator::global()->bounded(maxLines + 1);
    int seen = 0;
    while (seen < target && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(1000);
        life.output += child.readAllStandardOutput();
        seen = int(life.output.count("queued "));
    }
    QThread::usleep(QRandomGenerator::global()->bounded(maxPauseUs));
    // A child that already ended has no process left to kill (its id may be another's by now).
    if (child.state() != QProcess::NotRunning) {
        ::kill(pid_t(child.processId()), SIGKILL);
        life.killed = true;
    }
    child.waitForFinished();
    return life;
}

// Where the next life goes on: after the last number that the child's log "queued.log" notes, and never
// before `next`.
inline int nextAfterNotedLog(const QString& logPath, int next) {
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.isEmpty()) {
                next = std::max(next, line.toInt() + 1);
            }
        }
    }
    return next;
}

} // namespace tivra::test
