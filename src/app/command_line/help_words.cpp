/*
 * Words the help from the table of image steps and wraps text to the help's width. The list of
 * files, their count and the one-for-each phrase are all read from that table, so a change to it
 * reaches them together. HelpLines keeps lines that fit and gives longer ones to HelpParagraph,
 * which refills them word by word.
 */
#include "help_words.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "dialogue_steps.h"

namespace kv::app {
namespace {

constexpr std::size_t kHelpWidth = 76;

// "a", "a and b", "a, b and c", with `each` before every name but the first.
std::string Listed(std::string_view each) {
  std::string text;
  for (std::size_t i = 0; i < upgrade::kImageStepCount; ++i) {
    if (i > 0) text += i + 1 == upgrade::kImageStepCount ? " and " : ", ";
    if (i > 0) text += each;
    text += upgrade::kImageSteps[i]->fileName;
  }
  return text;
}

}  // namespace

std::string ImageFileList() { return Listed(""); }

std::string ImageFileCount() {
  constexpr const char* kWords[] = {"no", "one", "two", "three", "four", "five"};
  // The count itself is the index, so a sixth image stops the build here instead of reading past
  // the array.
  static_assert(upgrade::kImageStepCount < std::size(kWords), "a word for the count of images");
  return kWords[upgrade::kImageStepCount];
}

std::string OneImageForEach() { return "one image for " + Listed("one for "); }

std::string HelpParagraph(const std::string& lead, const std::string& text, std::size_t indent) {
  std::string paragraph = lead;
  std::size_t lineStart = 0;
  bool lineEmpty = true;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    // The 1 is the space before the word. A word wider than the line stays on a line of its own,
    // since another break would not make it fit.
    if (!lineEmpty && paragraph.size() - lineStart + 1 + word.size() > kHelpWidth) {
      paragraph += "\n";
      lineStart = paragraph.size();
      paragraph += std::string(indent, ' ');
      lineEmpty = true;
    }
    if (!lineEmpty) paragraph += ' ';
    paragraph += word;
    lineEmpty = false;
  }
  return paragraph + "\n";
}

std::string HelpLines(const std::string& text) {
  std::string lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() <= kHelpWidth) {
      lines += line + "\n";
      continue;
    }
    // A line of spaces alone gives npos, which min turns into the line's size so that both substr
    // calls stay in range.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    lines += HelpParagraph(line.substr(0, indent), line.substr(indent), indent);
  }
  return lines;
}

}  // namespace kv::app
