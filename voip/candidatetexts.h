// The JSON form of transport candidates that call signalling carries: one object per candidate with
// "generation", "proto", "priority", "ip", "port" (decimal text), "type", "name", "network_name",
// "username" and "password", and the transport's own text: an object whose only member is the array
// "candidate", in the styled (indented) form. Functions of values; any thread.
#pragma once

#include "voip/p2p/candidate.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace voip {

void CandidatesToJSON(const std::vector<cricket::Candidate>& candidates, std::vector<Json::Value>* out);
// Appends one candidate per element; false (and nothing appended) when an element or a member has a
// type that does not convert. A candidate whose priority is not a finite 32-bit number is left out
// with a log line.
bool CandidatesFromJSON(const std::vector<Json::Value>& values, std::vector<cricket::Candidate>* out);
std::string CandidatesToJSONText(const std::vector<cricket::Candidate>& candidates);
// false when the text is not JSON or its candidates do not convert; the list is then unchanged.
bool CandidatesFromJSONText(const std::string& text, std::vector<cricket::Candidate>* out);

} // namespace voip
