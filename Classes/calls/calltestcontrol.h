// A control of calls for the end-to-end tests, off unless TIVRA_CALL_CONTROL names a folder: the app
// appends a line "STATE OLD NEW DURATION" to FOLDER/states.txt at every change of the call state, and
// runs the command that a test writes into FOLDER/command ("call UID" calls the contact UID of the first
// account that has it; "accept", "stop", "mute", "speak"; "wait MS" makes the calls' phases without
// media end after MS instead of two minutes), then deletes the file. Main thread.
#pragma once

namespace calls {

void startTestControlFromEnvironment();

} // namespace calls
