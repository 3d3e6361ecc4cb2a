// Log lines of the call transport. TLOG(LS_WARNING) << "text" writes one line to every registered log
// stream whose level it reaches, and lines of LS_WARNING and above also to standard error. Streams are
// registered and removed from any thread; writes are serialised.
#pragma once

#include <sstream>
#include <string>

namespace talk_base {

class StreamInterface;

enum LoggingSeverity { LS_SENSITIVE, LS_VERBOSE, LS_INFO, LS_WARNING, LS_ERROR };

class LogMessage {
public:
    LogMessage(const char* file, int line, LoggingSeverity severity);
    ~LogMessage();
    std::ostream& stream() { return out_; }

    // The stream is not owned; remove it before it goes away.
    static void AddLogToStream(StreamInterface* stream, LoggingSeverity minimum);
    static void RemoveLogToStream(StreamInterface* stream);
    // Lines below this level do not reach standard error (LS_WARNING by default).
    static void SetConsoleLevel(LoggingSeverity minimum);
    // Whether a line begins with the time in milliseconds (on by default) and with the name of the
    // transport thread that wrote it (off by default). The call engine turns both on.
    static void LogTimestamps(bool on);
    static void LogThreads(bool on);

private:
    LoggingSeverity severity_;
    std::ostringstream out_;
};

} // namespace talk_base

#define TLOG(sev) ::talk_base::LogMessage(__FILE__, __LINE__, ::talk_base::sev).stream()
