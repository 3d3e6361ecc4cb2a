// Random values of the call transport, all from the system's secure source: the user fragments and
// passwords of candidates and the transaction ids of STUN requests are guesses an attacker must not
// make. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace talk_base {

// `length` characters from A-Z, a-z, 0-9, "+" and "/".
std::string CreateRandomString(size_t length);
uint32_t CreateRandomId();

} // namespace talk_base
