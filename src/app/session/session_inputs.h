#pragma once
// What both front ends take from the command that started them, worked out
// the same way for each: where the image files lie, and the command line as
// a trace names it.
#include <string>
#include <vector>

namespace kv::app {

// The directory of the image files: the one the user named (--images), made
// absolute so that messages name a file the same wherever the program runs,
// or else the running executable's own. Empty when it cannot be known.
std::string ChosenImageDirectory(const std::string& named);

// The command line as a shell would take it back, for a trace's header:
// words a shell would read otherwise are quoted.
std::string CommandText(const std::vector<std::string>& arguments);

}  // namespace kv::app
