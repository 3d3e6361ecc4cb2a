// Reads arbitrary bytes as a call's signalling text from a peer, and acts on what is read.
#include "voip/callsignalling.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto root = voip::CallSignalling::read(text);
    if (!root)
        return 0;
    voip::CallSignalling signalling;
    const std::vector<std::string> voice = {"speex-wb", "speex", "g729", "pcma", "pcmu", "g722"};
    signalling.receive(*root, voice, voip::videoCodecNames());
    Json::Value pending;
    voip::CallSignalling::merge(pending, *root);
    voip::CallSignalling::merge(pending, *root);
    voip::CallSignalling::write(pending);
    return 0;
}
