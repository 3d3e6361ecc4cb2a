// The call engine's build text, as GetEngineBuildString gives it. Header only: the app reads it without
// loading the engine's module (its crash report names the engine it was built with). Any thread.
#pragma once

namespace voip {

// Exactly so, with the missing quote and the line feed: peers compare what they are shown.
inline constexpr char kEngineBuildString[] = "Engine build date: 'Jan 28 2013' time:'13:22:49\n";

} // namespace voip
