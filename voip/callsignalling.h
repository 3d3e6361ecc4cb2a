// The JSON texts that the two peer calls of a call exchange through the IM networks: the sender's
// description and state ("useragent"), its voice and video codec offers ("audio", "video") and the
// transport's candidates ("candidate"). This class builds the info sections, merges changes into the
// text waiting to be sent, reads received texts (anything that is not an object of the expected member
// types, or is too large, is dropped with a log line) and works out what a received text changes: the
// peer's description and state, the voice codec to send with, and the video codec, size, complexity
// and frame rate. Owned by one peer call; its caller serialises the calls.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <vector>

namespace voip {

// The voice codecs' signalling names with the engine's name and sampling rate (0: any), in the order
// of preference in which a sender offers them.
struct VoiceCodecName {
    const char* signalling;
    const char* engine;
    int rate;
};
const std::vector<VoiceCodecName>& voiceCodecNames();
// The video codecs' signalling names, in order: "vp8", "h264".
const std::vector<std::string>& videoCodecNames();

struct VideoSettings {
    std::string codec = "VP8"; // the engine's name
    int width = 640;
    int height = 480;
    int fps = 30;
    int cmpl = -6;
};

class CallSignalling {
public:
    // What a peer may send: a larger text, or more candidates in one text, is dropped.
    static constexpr size_t kMaxTextBytes = 64 * 1024;
    static constexpr size_t kMaxCandidates = 100;
    // How many received candidate texts wait for the transport at most (the oldest go first).
    static constexpr size_t kMaxQueuedTexts = 32;
    // The sections' full description goes out with the first sets only.
    static constexpr int kFullInfoSets = 31;
    static constexpr int kOlderClientCaps = 775;
    static constexpr int kOlderClientState = 15;

    // What a received text changed.
    struct Outcome {
        bool peerInfo = false;  // the peer's description arrived (report it)
        bool peerState = false; // the peer's state changed (recompute the stream states)
        bool peerHasVideo = false;
        std::optional<std::string> voiceCodec; // the signalling name to send with now
        bool videoCodec = false;               // the video send codec or its size or complexity changed
        bool frameRate = false;                // the video frame rate went down
    };

    // The info sections: "useragent"."state" always; the description and the offers while fewer than
    // kFullInfoSets sets were built since the last reset (or when forced).
    Json::Value makeInfoSections(int state, const std::string& voipVersion, const std::string& uaVersion,
                                 int caps, const std::vector<std::string>& voiceOffer,
                                 const std::vector<std::string>& videoOffer, bool force = false);
    void resetInfoCounter() { infoCounter_ = 0; }
    int infoCounter() const { return infoCounter_; }

    // "candidate" arrays are appended to; every other member is replaced.
    static void merge(Json::Value& pending, const Json::Value& change);
    // The compact text, members in key order, with a closing line feed.
    static std::string write(const Json::Value& value);
    // A received text as an object, or nothing when it is to be dropped.
    static std::optional<Json::Value> read(const std::string& text);

    Outcome receive(const Json::Value& root, const std::vector<std::string>& voiceOffer,
                    const std::vector<std::string>& videoOffer);

    bool peerInfoReceived() const { return peerInfoReceived_; }
    const std::string& peerUaVersion() const { return peerUaVer_; }
    const std::string& peerVoipVersion() const { return peerVoipVer_; }
    int peerCaps() const { return peerCaps_; }
    int peerState() const { return peerState_; }
    const VideoSettings& video() const { return video_; }
    void setVideo(const VideoSettings& video) { video_ = video; }
    // The phone kind has no signalling: its peer is a gateway with fixed abilities.
    void setPhonePeer();

private:
    int infoCounter_ = 0;
    bool peerInfoReceived_ = false;
    std::string peerUaVer_, peerVoipVer_;
    int peerCaps_ = 0;
    int peerState_ = 0;
    VideoSettings video_;
};

} // namespace voip
