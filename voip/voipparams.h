// The call engine's optional parameters file "voip.korvel.txt" in the app's Documents folder: plain
// JSON, read once at every engine creation and then read by key wherever an option is needed (codec
// forcing, transport logs and RTP dumps, audio files). Also the small JSON field functions that the
// candidate texts use. Loading runs on the thread that creates the engine; the getters may run on any
// thread, since a load never overlaps the reads (one engine at a time).
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace voip {

// The Documents folder the file lives in; the app sets it to its own at start (a default under the
// XDG data home otherwise). Without a trailing "/".
void SetDocumentsPath(const std::string& path);
std::string GetDocumentsPath();
std::string GetVoipParamsFilePath();

// 1 on success (also when there is no file: the values of an earlier load stay); 0 when the file is
// empty, cannot be read whole or is not JSON. A null path means GetVoipParamsFilePath().
int LoadVoipParams(const char* path = nullptr);
// Forgets what was loaded (for tests).
void ResetVoipParams();

// The member's value when the root holds an object with that member of exactly that JSON type,
// otherwise `def`. An integer must fit a signed int and carry no fraction or exponent.
std::string GetVoipParamString(const char* key, const std::string& def);
bool GetVoipParamBool(const char* key, bool def);
int GetVoipParamInt(const char* key, int def);

// Whether calls may take a peer's loopback candidates: only where both apps run on one machine (the
// loopback network, tests). Off unless the app or a test turns it on; read when a call is made.
void SetLoopbackCandidatesAllowed(bool allowed);
bool LoopbackCandidatesAllowed();

// One line of the call engine's log, printf-style, to standard error.
void VoipLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Field functions over jsoncpp values. The getters never throw: a member of a type that does not
// convert gives false (and leaves `out` alone).
bool JsonGetString(std::string* out, const Json::Value& object, const char* key);
bool JsonGetUInt(unsigned* out, const Json::Value& object, const char* key);
bool JsonGetDouble(double* out, const Json::Value& object, const char* key);
bool JsonGetArray(std::vector<Json::Value>* out, const Json::Value& object, const char* key);
void JsonSetDouble(Json::Value* object, const char* key, float value);
void JsonSetString(Json::Value* object, const char* key, const std::string& value);
void JsonSetInt(Json::Value* object, const char* key, int value);
void JsonSetUInt(Json::Value* object, const char* key, unsigned value);
void JsonAppendArray(Json::Value* object, const char* key, const std::vector<Json::Value>& values);
// The styled writer's text: indented, one member per line.
std::string JsonToStyledString(const Json::Value& value);
// Parses with comments collected; false when the text is not JSON.
bool JsonParse(const std::string& text, Json::Value* value, std::string* errors = nullptr);

} // namespace voip
