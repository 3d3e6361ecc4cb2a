/*
 * Keeps one process-wide JSON object of options, filled from a file under the documents path and
 * read by key with a default. LoadVoipParams builds the path, reads and parses the whole file into
 * a local value, then swaps that into the shared root; the typed getters go through member(),
 * which copies one entry out under the same lock. The documents path has its own lock and the
 * loopback flag is atomic. The Json functions work on values the caller passes in and touch none
 * of this state.
 */
#include "voip/voipparams.h"

#include <atomic>
#include <exception>

#include <json/reader.h>
#include <json/writer.h>

#include <QDir>
#include <QStandardPaths>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace voip {

namespace {

std::mutex g_paths_mutex;
std::string g_documents;
// The parameters are one for the process: an engine that starts loads them while another engine's
// threads may read them, so they are read and replaced under one lock.
std::mutex g_root_mutex;
Json::Value g_root;

// A copy of the member `key`, or null.
Json::Value member(const char* key) {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    // find() needs an object or null, so a root that is an array or a plain value is turned away
    // here and reads as "no such key".
    if (!key || !g_root.isObject() || g_root.empty())
        return Json::Value();
    const Json::Value* found = g_root.find(key, key + std::strlen(key));
    // The copy is made while the lock is held, so a load that replaces the root cannot invalidate
    // what the caller got.
    return found ? *found : Json::Value();
}

} // namespace

void SetDocumentsPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_paths_mutex);
    g_documents = path;
    // "/a/b//" becomes "/a/b", while a lone "/" stays because of the size test.
    while (g_documents.size() > 1 && g_documents.back() == '/')
        g_documents.pop_back();
}

std::string GetDocumentsPath() {
    std::lock_guard<std::mutex> lock(g_paths_mutex);
    if (!g_documents.empty())
        return g_documents;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(home).filePath(QStringLiteral("tivra/Documents")).toStdString();
}

std::string GetVoipParamsFilePath() {
    return GetDocumentsPath() + "/voip.korvel.txt";
}

void ResetVoipParams() {
    std::lock_guard<std::mutex> lock(g_root_mutex);
    g_root = Json::Value();
}

int LoadVoipParams(const char* path) {
    const std::string file = path ? std::string(path) : GetVoipParamsFilePath();
    // Only an explicit "" gets here, since the default path ends in a file name; it counts as no
    // file.
    if (file.empty())
        return 1;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return 1; // no file: the usual case
    VoipLogPrintf("VoIP params file opened: %s\n", file.c_str());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(f);
    // ftell gives -1 on failure and 0 for an empty file; both end the load before the size is
    // converted to size_t.
    if (size <= 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return 0;
    std::string text(size_t(size), '\0');
    if (std::fread(text.data(), 1, text.size(), f) != text.size())
        return 0;
    // Cuts the text at its first NUL: the five bytes "{}", NUL, "xx" become "{}". A file that
    // starts with NUL is then treated as empty.
    text.resize(std::strlen(text.c_str()));
    if (text.empty())
        return 0;
    Json::Value root;
    std::string errors;
    if (!JsonParse(text, &root, &errors)) {
        VoipLogPrintf("%s\n", errors.c_str());
        return 0;
    }
    // Taken only after parsing succeeded, so readers wait just for the swap and a bad file leaves
    // the earlier values in place.
    std::lock_guard<std::mutex> lock(g_root_mutex);
    g_root = std::move(root);
    return 1;
}

std::string GetVoipParamString(const char* key, const std::string& def) {
    const Json::Value v = member(key);
    return v.isString() ? v.asString() : def;
}

bool GetVoipParamBool(const char* key, bool def) {
    // No conversion takes place: a member written as 1 or "true" gives `def`.
    const Json::Value v = member(key);
    return v.isBool() ? v.asBool() : def;
}

int GetVoipParamInt(const char* key, int def) {
    // 3000000000 passes the type test but fails isInt(), so it gives `def` instead of making
    // asInt() throw.
    const Json::Value v = member(key);
    // A number written with a fraction or exponent is a real in jsoncpp, whatever its value.
    if (!(v.type() == Json::intValue || v.type() == Json::uintValue) || !v.isInt())
        return def;
    return v.asInt();
}

void VoipLogPrintf(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Output longer than 1023 characters is cut, its newline included; the caller supplies that
    // newline in the format.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stderr);
}

bool JsonGetString(std::string* out, const Json::Value& object, const char* key) {
    if (!object.isObject())
        return false;
    // The const operator[] inserts nothing and yields null for a missing key, so an absent member
    // and an explicit null both succeed with an empty string.
    const Json::Value& v = object[key];
    if (v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString())
        return false;
    *out = v.asString();
    return true;
}

bool JsonGetUInt(unsigned* out, const Json::Value& object, const char* key) {
    if (!object.isObject())
        return false;
    const Json::Value& v = object[key];
    if (v.isNull()) {
        *out = 0;
        return true;
    }
    // isUInt() alone would accept 5.0, so the type test refuses reals; -1 passes the type test but
    // fails isUInt().
    if (!v.isUInt() || !(v.type() == Json::intValue || v.type() == Json::uintValue))
        return false;
    *out = v.asUInt();
    return true;
}

bool JsonGetDouble(double* out, const Json::Value& object, const char* key) {
    if (!object.isObject())
        return false;
    const Json::Value& v = object[key];
    if (v.isNull()) {
        *out = 0.0;
        return true;
    }
    // Integers count as numeric too, so 3 reads as 3.0.
    if (!v.isNumeric())
        return false;
    *out = v.asDouble();
    return true;
}

bool JsonGetArray(std::vector<Json::Value>* out, const Json::Value& object, const char* key) {
    if (!object.isObject())
        return false;
    const Json::Value& v = object[key];
    if (v.isNull())
        return true;
    if (!v.isArray())
        return false;
    // Elements go after whatever `out` already holds; neither this loop nor the null case clears
    // it.
    for (const Json::Value& e : v)
        out->push_back(e);
    return true;
}

// The float is widened, so 0.1f is stored as the nearest double to that float, about 0.100000001.
void JsonSetDouble(Json::Value* object, const char* key, float value) {
    (*object)[key] = double(value);
}

void JsonSetString(Json::Value* object, const char* key, const std::string& value) {
    (*object)[key] = value;
}

void JsonSetInt(Json::Value* object, const char* key, int value) {
    (*object)[key] = value;
}

void JsonSetUInt(Json::Value* object, const char* key, unsigned value) {
    (*object)[key] = value;
}

void JsonAppendArray(Json::Value* object, const char* key, const std::vector<Json::Value>& values) {
    // The non-const operator[] creates a missing member as null. Anything but an array is then
    // replaced by an empty one, so even an empty `values` leaves [] behind, while an existing
    // array is extended.
    Json::Value& array = (*object)[key];
    if (!array.isArray())
        array = Json::Value(Json::arrayValue);
    for (const Json::Value& v : values)
        array.append(v);
}

std::string JsonToStyledString(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    // writeString ends without a newline, so one is added.
    return Json::writeString(builder, value) + "\n";
}

bool JsonParse(const std::string& text, Json::Value* value, std::string* errors) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    // Peers' texts are shallow; a deeper nesting is refused rather than followed (the reader throws
    // past its limit).
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string why;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), value, &why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    // `errors` may be null, and it is left untouched on success.
    if (!ok && errors)
        *errors = why;
    return ok;
}

namespace {
std::atomic<bool> g_loopbackCandidates{false};
} // namespace

void SetLoopbackCandidatesAllowed(bool allowed) {
    g_loopbackCandidates = allowed;
}

bool LoopbackCandidatesAllowed() {
    return g_loopbackCandidates;
}

} // namespace voip
