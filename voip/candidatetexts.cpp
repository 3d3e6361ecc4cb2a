/*
 * Converts candidates to and from JSON member by member. Reading builds a separate list and
 * appends it to the caller's once every element has converted, so one bad element leaves the
 * caller's list as it was. A type that does not convert fails the whole list, whereas an unusable
 * priority costs just its own candidate. The text functions wrap the value functions with parsing
 * and the "candidate" array.
 */
#include "voip/candidatetexts.h"

#include "voip/base/logging.h"
#include "voip/voipparams.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace voip {

namespace {

bool readPort(const std::string& text, int* port) {
    const char* first = text.data();
    const char* last = first + text.size();
    unsigned value = 0;
    // from_chars takes no sign or space here, and ptr != last refuses trailing characters: "80"
    // passes, while "80x", "-1", "65536" and the empty text fail.
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last || value > 65535)
        return false;
    *port = int(value);
    return true;
}

bool readCandidate(const Json::Value& v, cricket::Candidate* c) {
    if (!v.isObject())
        return false;
    unsigned generation = 0;
    double priority = 0;
    std::string proto, ip, port, type, name, network, username, password;
    if (!JsonGetUInt(&generation, v, "generation") || !JsonGetString(&proto, v, "proto") ||
        !JsonGetDouble(&priority, v, "priority") || !JsonGetString(&ip, v, "ip") ||
        !JsonGetString(&port, v, "port") || !JsonGetString(&type, v, "type") ||
        !JsonGetString(&name, v, "name") || !JsonGetString(&network, v, "network_name") ||
        !JsonGetString(&username, v, "username") || !JsonGetString(&password, v, "password"))
        return false;
    c->set_generation(generation);
    c->set_protocol(proto);
    // The preference travels through its six-decimal text; a value that is no finite 32-bit number
    // (a peer sent 1e300) has no text of that kind.
    if (!std::isfinite(priority) || std::fabs(priority) > FLT_MAX) {
        TLOG(LS_WARNING) << "candidate of \"" << name << "\" with priority " << priority << " dropped";
        // True although the candidate is half filled: the types were right, so the rest of the
        // list may go on. CandidatesFromJSON repeats the test through priorityUsable and leaves
        // this one out.
        return true;
    }
    // FLT_MAX has 39 digits before the point; with a sign, the point and six decimals that is 47
    // characters and the terminator, so 64 bytes hold it.
    char text[64];
    std::snprintf(text, sizeof text, "%f", priority);
    c->set_preference_str(text);
    int portNumber = 0;
    uint32_t numeric = 0;
    // An ip or port that does not read fails nothing: the candidate is kept with the address it
    // was constructed with.
    if (readPort(port, &portNumber) && talk_base::SocketAddress::StringToIP(ip, &numeric))
        c->set_address(talk_base::SocketAddress(numeric, portNumber));
    c->set_type(type);
    c->set_name(name);
    c->set_network_name(network);
    c->set_username(username);
    c->set_password(password);
    return true;
}

bool priorityUsable(const Json::Value& v) {
    double priority = 0;
    return JsonGetDouble(&priority, v, "priority") && std::isfinite(priority) &&
           std::fabs(priority) <= FLT_MAX;
}

} // namespace

void CandidatesToJSON(const std::vector<cricket::Candidate>& candidates, std::vector<Json::Value>* out) {
    // Results are added behind what out already holds; the port goes out as decimal text, the form
    // readPort takes back.
    for (const cricket::Candidate& c : candidates) {
        Json::Value v(Json::objectValue);
        JsonSetUInt(&v, "generation", c.generation());
        JsonSetString(&v, "proto", c.protocol());
        JsonSetDouble(&v, "priority", c.preference());
        JsonSetString(&v, "ip", c.address().IPAsString());
        JsonSetString(&v, "port", std::to_string(c.address().port()));
        JsonSetString(&v, "type", c.type());
        JsonSetString(&v, "name", c.name());
        JsonSetString(&v, "network_name", c.network_name());
        JsonSetString(&v, "username", c.username());
        JsonSetString(&v, "password", c.password());
        out->push_back(v);
    }
}

bool CandidatesFromJSON(const std::vector<Json::Value>& values, std::vector<cricket::Candidate>* out) {
    std::vector<cricket::Candidate> read;
    for (const Json::Value& v : values) {
        cricket::Candidate c;
        if (!readCandidate(v, &c))
            return false;
        if (priorityUsable(v))
            read.push_back(c);
    }
    out->insert(out->end(), read.begin(), read.end());
    return true;
}

std::string CandidatesToJSONText(const std::vector<cricket::Candidate>& candidates) {
    std::vector<Json::Value> values;
    CandidatesToJSON(candidates, &values);
    Json::Value root(Json::objectValue);
    JsonAppendArray(&root, "candidate", values);
    return JsonToStyledString(root);
}

bool CandidatesFromJSONText(const std::string& text, std::vector<cricket::Candidate>* out) {
    Json::Value root;
    if (!JsonParse(text, &root))
        return false;
    if (!root.isObject())
        return false;
    std::vector<Json::Value> values;
    if (!JsonGetArray(&values, root, "candidate"))
        return false;
    return CandidatesFromJSON(values, out);
}

} // namespace voip
