#pragma once
// What --help builds from the program's tables rather than writes out: the
// image files' names (the dialogue's image steps) and paragraphs wrapped to
// the help's width around them.
#include <cstddef>
#include <string>

namespace kv::app {

// The image files in the order a run programs them: "Appflash.hex and
// Programs.hex".
std::string ImageFileList();
// How many there are, in a word: "two".
std::string ImageFileCount();
// "one image for Appflash.hex and one for Programs.hex".
std::string OneImageForEach();

// `text` broken between words into lines of at most 76 characters, each
// ended by a line end: the first begins with `lead`, the others with
// `indent` spaces.
std::string HelpParagraph(const std::string& lead, const std::string& text, std::size_t indent);
// `text` with each line longer than 76 characters broken as HelpParagraph
// does, its later lines indented as far as its first.
std::string HelpLines(const std::string& text);

}  // namespace kv::app
