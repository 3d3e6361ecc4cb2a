// The longest single event the main thread handled since the last reset (the benchmarks' main loop
// times every event).
#pragma once

#include <QtGlobal>

namespace mainthreadtimer {
void reset();
qint64 longestNs();
} // namespace mainthreadtimer
