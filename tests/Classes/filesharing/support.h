// A private app folder for file sharing tests, and file messages made as the agent makes them. Main thread.
#pragma once

#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/filerecords.h"
#include "Classes/messages/message/mcmsg.h"
#include "tests/Classes/bridge/support/appsandbox.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace sharingtest {

class AppFolder {
public:
    // The album is inside it too: no test writes to the user's Pictures or Videos.
    AppFolder() {
        apptest::enterAppFolder(dir_);
        filegallery::setDirsForTesting(path(QStringLiteral("Pictures")), path(QStringLiteral("Videos")));
    }
    ~AppFolder() {
        filegallery::setDirsForTesting({}, {});
        apptest::leaveAppFolder();
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

inline MCMsgPtr fileMessage(std::uint64_t localId, MCMsgType type, bool outgoing,
                            MCFileMessageState fileState, MCMsgState state = MCMsgState::InProgress) {
    MCMsgPtr message = MCMsg::create();
    message->setLocalId(localId);
    message->setType(std::int32_t(type));
    message->setIsOutgoing(outgoing);
    message->setFileMessageState(fileState);
    message->setState(state);
    message->setPeerBuddyPID(QStringLiteral("me@kvim.test|mmp|peer@kvim.test"));
    filerecords::setDescriptor(*message, MCFileDescriptor{});
    return message;
}

// The usage reports of file sharing while it lives: web events as "action | label | value" (no value:
// "action | label") and the session's events as "type/subType".
class RecordedReports {
public:
    RecordedReports()
        : previous_(fileanalytics::setReporter(
              {[this](const QString& category, const QString& action, const QString& label, qint64 value) {
                   EXPECT_EQ(category, fileanalytics::kCategory);
                   events << (value == fileanalytics::kNoValue
                                  ? QStringLiteral("%1 | %2").arg(action, label)
                                  : QStringLiteral("%1 | %2 | %3").arg(action, label).arg(value));
               },
               [this](const QString& type, const QString& subType, const QVariantMap& info) {
                   logged << type + QLatin1Char('/') + subType;
                   loggedInfo << info;
               },
               [] { return QStringLiteral("ReachableViaWiFi"); }})) {}
    ~RecordedReports() { fileanalytics::setReporter(previous_); }
    RecordedReports(const RecordedReports&) = delete;
    RecordedReports& operator=(const RecordedReports&) = delete;
    void clear() {
        events.clear();
        logged.clear();
        loggedInfo.clear();
    }

    QStringList events;
    QStringList logged;
    QList<QVariantMap> loggedInfo;

private:
    fileanalytics::Reporter previous_;
};

// How long ffmpeg may take to make a clip: on a busy machine many times what it takes on a quiet one.
// Running out of it skips a test as if there were no encoder.
inline constexpr int kMakeClipMs = 120000;

// A two-second 320x240 clip made by ffmpeg at `path` (its container from the name), with a sine tone as
// its sound track when asked; with `rotation`, its track says to turn it by that many degrees. Empty
// without ffmpeg.
// The clip's codec: mpeg4 by default; "libx264" and "libx265" make what phones record (B-frames, a full-range
// or 10-bit picture).
inline QString makeClip(const QString& path, bool withSound = false, int rotation = 0,
                        const QString& codec = QStringLiteral("mpeg4")) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        return {};
    }
    const QString encoded = rotation == 0 ? path : path + QStringLiteral(".flat.mp4");
    QStringList arguments{
        QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("testsrc=duration=2:size=320x240:rate=10")};
    if (withSound) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=duration=2") << QStringLiteral("-c:a") << QStringLiteral("aac")
                  << QStringLiteral("-shortest");
    }
    arguments << QStringLiteral("-c:v") << codec;
    if (codec == QLatin1String("libx264")) {
        arguments << QStringLiteral("-profile:v") << QStringLiteral("high") << QStringLiteral("-pix_fmt")
                  << QStringLiteral("yuvj420p") << QStringLiteral("-bf") << QStringLiteral("2");
    } else if (codec == QLatin1String("libx265")) {
        arguments << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p10le") << QStringLiteral("-tag:v")
                  << QStringLiteral("hvc1");
    }
    arguments << QStringLiteral("-y") << encoded;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (rotation != 0) {
        // This encoder writes a track's turn only when it copies the stream.
        if (!ffmpeg.waitForFinished(kMakeClipMs) || ffmpeg.exitCode() != 0) {
            return {};
        }
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), encoded,
                      QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                      QStringLiteral("rotate=%1").arg(rotation), QStringLiteral("-y"), path});
    }
    return ffmpeg.waitForFinished(kMakeClipMs) && ffmpeg.exitCode() == 0 ? path : QString();
}

} // namespace sharingtest
