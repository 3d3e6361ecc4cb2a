// The media engines' trace: lines that the voice and video engines report at a level, kept only when
// the level is in the trace's filter, and handed to one callback (and to a trace file, when one is
// named). The call engine sets it up at every creation with no file, a filter of 0 and the process's
// TraceCallbackVE, so nothing passes unless a developer widens the filter. Any thread; the settings are
// process-wide.
#pragma once

#include <cstdint>

namespace voip {

// The levels, one bit each, that a line is reported at and that the filter holds.
enum TraceLevel : uint32_t {
    kTraceNone = 0x0000,
    kTraceStateInfo = 0x0001,
    kTraceWarning = 0x0002,
    kTraceError = 0x0004,
    kTraceCritical = 0x0008,
    kTraceApiCall = 0x0010,
    kTraceDefault = 0x00FF,
    kTraceModuleCall = 0x0020,
    kTraceMemory = 0x0100,
    kTraceTimer = 0x0200,
    kTraceStream = 0x0400,
    kTraceDebug = 0x0800,
    kTraceInfo = 0x1000,
    kTraceAll = 0xFFFF,
};

// Where the lines that pass the filter go.
class TraceCallback {
public:
    virtual ~TraceCallback() = default;
    // `message` holds `length` bytes, no line end.
    virtual void Print(uint32_t level, const char* message, int length) = 0;
};

// Writes every message as one line on standard output. One instance serves the process.
class TraceCallbackVE final : public TraceCallback {
public:
    static TraceCallbackVE& instance();
    void Print(uint32_t level, const char* message, int length) override;
    ~TraceCallbackVE() override = default;
};

class Trace {
public:
    // Makes the trace ready (its settings as they were left; the first time: no file, filter 0, no
    // callback).
    static void CreateTrace();
    // The file that lines also go to, appended; null or empty for none. -1 when it cannot be opened.
    static int SetTraceFile(const char* fileName);
    static int SetLevelFilter(uint32_t filter);
    static uint32_t LevelFilter();
    // Not owned; null for none.
    static int SetTraceCallback(TraceCallback* callback);
    static TraceCallback* Callback();
    // Whether a line at `level` would pass: one of its bits is in the filter.
    static bool ShouldAdd(uint32_t level);
    // Reports a line (printf-style, cut at 1024 bytes) at `level`.
    static void Add(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

} // namespace voip
