#pragma once
// What the process does with outputs that cannot go where they should, set
// once at its start for both front ends: an output that fails is told and
// the run goes on, never a process ended on the spot or an output that
// lands somewhere else. A platform piece: process_outputs_posix.cpp,
// process_outputs_windows.cpp.

namespace kv::app {

// POSIX: a file that may grow no further (a size limit, `ulimit -f`) fails
// the write, as a full disk does, instead of ending the program with SIGXFSZ.
// A standard stream the program was started without (`>&-`) is held by
// /dev/null, opened for reading only: no file or device the program opens
// later takes its number (the console's text would go to the serial port),
// and every write to it fails, as lost output should. Windows: nothing to do.
void GuardProcessOutputs();

}  // namespace kv::app
