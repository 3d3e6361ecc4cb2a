// Reads arbitrary text as a peer's candidate text; what reads must write and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "voip/candidatetexts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<cricket::Candidate> candidates;
    if (!voip::CandidatesFromJSONText(text, &candidates))
        return 0;
    std::vector<cricket::Candidate> again;
    if (!voip::CandidatesFromJSONText(voip::CandidatesToJSONText(candidates), &again) ||
        again.size() != candidates.size())
        std::abort();
    return 0;
}
