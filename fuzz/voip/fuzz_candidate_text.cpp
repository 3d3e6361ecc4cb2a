// Reads arbitrary text as a peer's candidate text and as a relay list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "voip/candidatetexts.h"
#include "voip/transport/jtransportcore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<cricket::Candidate> candidates;
    if (voip::CandidatesFromJSONText(text, &candidates)) {
        std::vector<cricket::Candidate> again;
        voip::CandidatesFromJSONText(voip::CandidatesToJSONText(candidates), &again);
    }
    ParseRelayServers(text);
    return 0;
}
