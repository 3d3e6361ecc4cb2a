/*
 * A LogMessage lives for one statement: its constructor writes the prefix, the caller streams text
 * after it, and its destructor sends the finished line out. The switches are atomics, while the
 * list of streams has its own mutex.
 */
#include "voip/base/logging.h"

#include "voip/base/stream.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace talk_base {

namespace {

struct Sinks {
    std::mutex mutex;
    std::vector<std::pair<StreamInterface*, LoggingSeverity>> streams;
};

// Allocated once and not deleted, so lines logged while static objects are destroyed at exit still
// find a valid mutex and list.
Sinks& sinks() {
    static Sinks* s = new Sinks;
    return *s;
}

std::atomic<int> g_console{LS_WARNING};
std::atomic<bool> g_timestamps{true};
std::atomic<bool> g_threads{false};

const char* severityName(LoggingSeverity s) {
    switch (s) {
    case LS_SENSITIVE:
        return "sensitive";
    case LS_VERBOSE:
        return "verbose";
    case LS_INFO:
        return "info";
    case LS_WARNING:
        return "warning";
    case LS_ERROR:
        return "error";
    }
    return "";
}

} // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity severity) : severity_(severity) {
    const char* base = file;
    // Keeps what follows the last slash: "voip/base/network.cpp" is logged as "network.cpp".
    for (const char* p = file; *p; ++p) {
        if (*p == '/')
            base = p + 1;
    }
    if (g_timestamps.load())
        out_ << "[" << Time() << "] ";
    if (g_threads.load()) {
        const Thread* current = Thread::Current();
        out_ << "[" << (current && !current->name().empty() ? current->name() : std::string("-")) << "] ";
    }
    out_ << severityName(severity) << " " << base << ":" << line << ": ";
}

LogMessage::~LogMessage() {
    out_ << "\n";
    const std::string line = out_.str();
    if (severity_ >= g_console.load())
        std::fputs(line.c_str(), stderr);
    // The lock is held through the writes, so once RemoveLogToStream returns no write to that
    // stream is still running. The mutex is not recursive: a stream must not log from its own
    // Write.
    std::lock_guard<std::mutex> lock(sinks().mutex);
    for (auto& [stream, minimum] : sinks().streams) {
        if (severity_ >= minimum)
            stream->Write(line.data(), line.size());
    }
}

void LogMessage::AddLogToStream(StreamInterface* stream, LoggingSeverity minimum) {
    std::lock_guard<std::mutex> lock(sinks().mutex);
    sinks().streams.emplace_back(stream, minimum);
}

void LogMessage::RemoveLogToStream(StreamInterface* stream) {
    std::lock_guard<std::mutex> lock(sinks().mutex);
    auto& v = sinks().streams;
    // Goes through the whole list, because a stream added twice has two entries.
    for (auto it = v.begin(); it != v.end();) {
        it = it->first == stream ? v.erase(it) : it + 1;
    }
}

void LogMessage::LogTimestamps(bool on) {
    g_timestamps = on;
}

void LogMessage::LogThreads(bool on) {
    g_threads = on;
}

void LogMessage::SetConsoleLevel(LoggingSeverity minimum) {
    g_console.store(minimum);
}

} // namespace talk_base
