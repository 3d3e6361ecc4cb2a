/*
 * Trace::Add checks the filter and the targets, formats the line and passes it to the file and
 * then the callback, all under one process-wide lock. The settings functions take the same lock,
 * so a file or callback cannot be swapped while a line is being written. The mutex is not
 * recursive, so a callback must not call those functions or Add from its Print.
 */
#include "voip/enginetrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace voip {

namespace {

constexpr int kMaxLine = 1024;

struct TraceState {
    std::mutex mutex;
    uint32_t filter = kTraceNone;
    TraceCallback* callback = nullptr;
    std::FILE* file = nullptr;
};

TraceState& state() {
    // Built at first use, so a trace call made while other static objects are being constructed
    // finds it ready.
    static TraceState s;
    return s;
}

} // namespace

TraceCallbackVE& TraceCallbackVE::instance() {
    static TraceCallbackVE callback;
    return callback;
}

void TraceCallbackVE::Print(uint32_t, const char* message, int length) {
    if (!message || length < 0)
        return;
    std::fwrite(message, 1, size_t(length), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Trace::CreateTrace() {
    state();
}

int Trace::SetTraceFile(const char* fileName) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    // The old file closes first, so when the new one cannot be opened, lines go to no file.
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    if (!fileName || !*fileName)
        return 0;
    s.file = std::fopen(fileName, "a");
    return s.file ? 0 : -1;
}

int Trace::SetLevelFilter(uint32_t filter) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    s.filter = filter;
    return 0;
}

uint32_t Trace::LevelFilter() {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    return s.filter;
}

int Trace::SetTraceCallback(TraceCallback* callback) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    s.callback = callback;
    return 0;
}

TraceCallback* Trace::Callback() {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    return s.callback;
}

bool Trace::ShouldAdd(uint32_t level) {
    return (LevelFilter() & level) != 0;
}

void Trace::Add(uint32_t level, const char* format, ...) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    if (!(s.filter & level) || (!s.callback && !s.file))
        return;
    char line[kMaxLine];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole line would have had: for 3000 characters the buffer
    // holds 1023, and that is the length to pass on.
    const int length = std::min(n, kMaxLine - 1);
    if (s.file) {
        std::fwrite(line, 1, size_t(length), s.file);
        std::fputc('\n', s.file);
        std::fflush(s.file);
    }
    if (s.callback)
        s.callback->Print(level, line, length);
}

} // namespace voip
