/*
 * Turns call state into JSON texts and received JSON texts into changes of state. On the way out,
 * makeInfoSections builds the sections and merge folds them into a waiting text; on the way in,
 * read checks size, syntax and member types, and receive then compares the object with the stored
 * peer data and video settings. receive depends on those checks, since it indexes root without
 * testing that it is an object.
 */
#include "voip/callsignalling.h"

#include "voip/voipparams.h"

#include <json/writer.h>

#include <algorithm>
#include <cctype>

namespace voip {

namespace {

// The key matches in any letter case, so "Candidate" counts too. The size test comes first because
// std::equal reads as many characters of kCandidate as the key has.
bool isCandidateKey(const std::string& key) {
    static const std::string kCandidate = "candidate";
    return key.size() == kCandidate.size() &&
           std::equal(key.begin(), key.end(), kCandidate.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The common list: for each of the peer's names in the peer's order, our own names equal to it.
std::vector<std::string> common(const Json::Value& peerNames, const std::vector<std::string>& ours) {
    // The peer's order wins: its pcmu, isac against our isac, pcmu gives pcmu, isac, so front() is
    // the peer's first choice that we also have. Null peerNames gives an empty list.
    std::vector<std::string> out;
    for (const auto& name : peerNames) {
        if (!name.isString())
            continue;
        for (const auto& mine : ours)
            if (mine == name.asString())
                out.push_back(mine);
    }
    return out;
}

bool isObjectOrAbsent(const Json::Value& v) {
    return v.isNull() || v.isObject();
}

bool isIntOrAbsent(const Json::Value& v) {
    return v.isNull() || v.isInt();
}

bool isStringOrAbsent(const Json::Value& v) {
    return v.isNull() || v.isString();
}

// The member types this system reads; a text that breaks them is not read at all.
const char* typeError(const Json::Value& root) {
    if (!root.isObject())
        return "not an object";
    // A const lookup of an absent member yields a null value, while a lookup in a string or number
    // is an error in jsoncpp; hence the isObject tests before members are indexed.
    const Json::Value& ua = root["useragent"];
    if (!isObjectOrAbsent(ua))
        return "useragent";
    if (ua.isObject() && (!isIntOrAbsent(ua["state"]) || !isIntOrAbsent(ua["caps"]) ||
                          !isStringOrAbsent(ua["voip_ver"]) || !isStringOrAbsent(ua["ua_ver"])))
        return "useragent member";
    for (const char* section : {"audio", "video"}) {
        const Json::Value& s = root[section];
        if (!isObjectOrAbsent(s))
            return section;
        if (s.isObject() && !s["codecs"].isNull() && !s["codecs"].isArray())
            return "codecs";
    }
    const Json::Value& cap = root["video"].isObject() ? root["video"]["cap"] : Json::Value();
    if (!isObjectOrAbsent(cap))
        return "cap";
    if (cap.isObject()) {
        // isUInt refuses negative and fractional numbers, so a width of -1 drops the whole text
        // rather than this one member.
        for (const char* key : {"width", "height", "fps"})
            if (!cap[key].isNull() && !cap[key].isUInt())
                return key;
        if (!isIntOrAbsent(cap["cmpl"]))
            return "cmpl";
    }
    const Json::Value& candidates = root["candidate"];
    if (!candidates.isNull() && !candidates.isArray())
        return "candidate";
    if (candidates.size() > CallSignalling::kMaxCandidates)
        return "too many candidates";
    return nullptr;
}

} // namespace

const std::vector<VoiceCodecName>& voiceCodecNames() {
    // Engine names repeat: isac and isac-uwb are both ISAC and differ by rate, 16000 against
    // 32000, so a lookup needs the pair.
    static const std::vector<VoiceCodecName> names = {
        {"isac", "ISAC", 16000},  {"isac-uwb", "ISAC", 32000}, {"speex-wb", "speex", 16000},
        {"speex", "speex", 8000}, {"g729", "G729", 0},         {"pcma", "PCMA", 0},
        {"pcmu", "PCMU", 0},      {"g722", "G722", 0},         {"ilbc", "ILBC", 0},
    };
    return names;
}

const std::vector<std::string>& videoCodecNames() {
    static const std::vector<std::string> names = {"vp8", "h264"};
    return names;
}

Json::Value CallSignalling::makeInfoSections(int state, const std::string& voipVersion,
                                             const std::string& uaVersion, int caps,
                                             const std::vector<std::string>& voiceOffer,
                                             const std::vector<std::string>& videoOffer, bool force) {
    Json::Value root(Json::objectValue);
    root["useragent"]["state"] = state;
    // Sets 0 to 30 carry the description, 31 in all; after that an unforced set holds the state
    // alone. A forced set counts as well, and min keeps the counter from passing 31.
    if (force || infoCounter_ < kFullInfoSets) {
        root["useragent"]["voip_ver"] = voipVersion;
        root["useragent"]["ua_ver"] = uaVersion;
        root["useragent"]["caps"] = caps;
        Json::Value& audio = root["audio"]["codecs"] = Json::Value(Json::arrayValue);
        for (const auto& name : voiceOffer)
            audio.append(name);
        Json::Value& video = root["video"]["codecs"] = Json::Value(Json::arrayValue);
        for (const auto& name : videoOffer)
            video.append(name);
        Json::Value& cap = root["video"]["cap"];
        cap["width"] = 640;
        cap["height"] = 480;
        cap["fps"] = 30;
        cap["cmpl"] = -6;
        infoCounter_ = std::min(infoCounter_ + 1, kFullInfoSets);
    }
    return root;
}

void CallSignalling::merge(Json::Value& pending, const Json::Value& change) {
    if (!change.isObject())
        return;
    if (!pending.isObject())
        pending = Json::Value(Json::objectValue);
    for (const auto& key : change.getMemberNames()) {
        const Json::Value& value = change[key];
        // Elements collect under the lower-case key whatever the spelling in the change: [a]
        // merged with [b, c] becomes [a, b, c]. Other members are swapped whole, nested ones
        // included.
        if (isCandidateKey(key) && value.isArray()) {
            Json::Value& list = pending["candidate"];
            if (!list.isArray())
                list = Json::Value(Json::arrayValue);
            for (const auto& element : value)
                list.append(element);
        } else {
            pending[key] = value;
        }
    }
}

std::string CallSignalling::write(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

std::optional<Json::Value> CallSignalling::read(const std::string& text) {
    if (text.size() > kMaxTextBytes) {
        VoipLogPrintf("signalling: dropped a text of %zu bytes\n", text.size());
        return std::nullopt;
    }
    Json::Value root;
    if (!JsonParse(text, &root))
        return std::nullopt;
    if (const char* what = typeError(root)) {
        VoipLogPrintf("signalling: dropped a text (%s)\n", what);
        return std::nullopt;
    }
    return root;
}

CallSignalling::Outcome CallSignalling::receive(const Json::Value& root,
                                                const std::vector<std::string>& voiceOffer,
                                                const std::vector<std::string>& videoOffer) {
    Outcome out;
    const Json::Value& ua = root["useragent"];
    if (ua.isObject()) {
        // The description is taken once and needs all three members together; later ones are
        // ignored, while the state below is compared in each text.
        if (!peerInfoReceived_ && ua["voip_ver"].isString() && ua["ua_ver"].isString() &&
            ua["caps"].isInt()) {
            peerVoipVer_ = ua["voip_ver"].asString();
            peerUaVer_ = ua["ua_ver"].asString();
            peerCaps_ = ua["caps"].asInt();
            peerInfoReceived_ = true;
            out.peerInfo = true;
        }
        if (ua["state"].isInt() && ua["state"].asInt() != peerState_) {
            peerState_ = ua["state"].asInt();
            out.peerState = true;
        }
    } else if (!peerInfoReceived_ && !root["candidate"].isNull()) {
        // No description but candidates: an older client, taken to have everything.
        peerUaVer_.clear();
        peerVoipVer_.clear();
        peerCaps_ = kOlderClientCaps;
        peerState_ = kOlderClientState;
        peerInfoReceived_ = true;
        out.peerInfo = true;
        out.peerState = true;
    }
    // Worked out from the stored caps, so it holds for texts without a description too. 0x800 is
    // 2048, a bit that kOlderClientCaps, 775 or 0x307, does not have.
    out.peerHasVideo = (peerCaps_ & 0x800) != 0;

    const Json::Value& audio = root["audio"];
    if (audio.isObject() && audio["codecs"].isArray()) {
        const auto list = common(audio["codecs"], voiceOffer);
        if (!list.empty())
            out.voiceCodec = list.front();
    }

    const Json::Value& video = root["video"];
    if (!video.isObject())
        return out;
    const auto list = common(video["codecs"], videoOffer);
    if (list.empty())
        return out;
    // Offers use lower-case names and video_.codec the engine's, so "vp8" has to become "VP8"
    // before the comparison.
    std::string name = list.front();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    const Json::Value& cap = video["cap"];
    auto uintOf = [&](const char* key) {
        // The limit is applied before the cast: 4294967295 would turn negative as an int, but
        // becomes 100000.
        return cap.isObject() && cap[key].isUInt() ? int(std::min(cap[key].asUInt(), 100000u)) : 0;
    };
    const int width = uintOf("width"), height = uintOf("height"), fps = uintOf("fps");
    const int cmpl = cap.isObject() && cap["cmpl"].isInt() ? cap["cmpl"].asInt() : 0;
    if (!(name == video_.codec && (width == 0 || height == 0) && cmpl == 0 && fps == 0)) {
        if (name != video_.codec || (width && height) || cmpl != 0) {
            bool change = false;
            if (name != video_.codec) {
                video_.codec = name;
                change = true;
            }
            // Both sides must be given, and each is cut by itself: 1280x720 becomes 640x480, and
            // 320x720 becomes 320x480.
            const int w = std::min(width, 640), h = std::min(height, 480);
            if (w && h && (w != video_.width || h != video_.height)) {
                video_.width = w;
                video_.height = h;
                change = true;
            }
            if (cmpl >= -16 && cmpl <= -1 && cmpl != video_.cmpl) {
                // min holds the value at -6 or below: -3 is stored as -6, -10 stays -10.
                video_.cmpl = std::min(cmpl, -6);
                change = true;
            }
            out.videoCodec = change;
        }
        if (fps) {
            const int clamped = std::clamp(fps, 8, 30);
            // The rate can go down but not up: from 30, an offer of 15 is taken and a later 20
            // ignored; an offer of 5 counts as 8.
            if (clamped < video_.fps) {
                video_.fps = clamped;
                out.frameRate = true;
            }
        }
    }
    return out;
}

void CallSignalling::setPhonePeer() {
    // Marked as received so that receive takes neither description path. State 5 is 1 + 4, the
    // bits with which a peer says it carries audio and sends voice.
    peerInfoReceived_ = true;
    peerCaps_ = 7;
    peerState_ = 5;
}

} // namespace voip
