// A control of calls for the end-to-end tests, off unless TIVRA_CALL_CONTROL names a folder: the app
// appends a line "STATE OLD NEW DURATION" to FOLDER/states.txt at every change of the call state, and
// runs the command that a test writes into FOLDER/command ("call UID" calls the contact UID of the first
// account that has it; "accept", "stop", "mute", "speak"; "wait MS" makes the calls' phases without
// media end after MS instead of two minutes), then deletes the file. The test puts the file in place
// whole (written aside, then renamed): one found while its writer has made it but not yet filled it
// would be taken empty. Main thread.
#pragma once

#include <QString>
#include <functional>

namespace calls {

void startTestControlFromEnvironment();

// With the control on, what the app's sounds report goes to FOLDER/sounds.txt as lines "START NAME"
// and "STOP NAME" (NAME the sound's resource: "call_waiting", "busy"...), so a test hears which tone
// plays without a sound device; with it off, an empty function. Main thread.
std::function<void(const QString& sound, bool playing)> testControlSoundTrace();

} // namespace calls
