/*
 * Checks each image file of the programming steps and reports on stdout what it holds, as text or
 * as one JSON document. CheckImages settles the directory, collects a CheckedImage per file and
 * only then prints, so both forms work from the same finished checks. Once the directory is known,
 * the exit code depends on the outcomes alone: warnings do not change it.
 */
#include "check_images.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogue_steps.h"
#include "image_check.h"
#include "image_file.h"
#include "image_stop_message.h"
#include "json_writer.h"
#include "line_settings.h"
#include "plain_numbers.h"
#include "session_inputs.h"
#include "transfer_time.h"

namespace kv::app {
namespace {

using Outcome = image::ImageCheck::Outcome;
using WarningKind = image::ImageWarning::Kind;

// Refers to the image's description without copying it, so the entry behind upgrade::kImageSteps
// must outlive this object.
struct CheckedImage {
  const upgrade::ImageProgramming& image;
  std::string path;
  image::ImageCheck check;
  bool Complete() const { return check.outcome == Outcome::Complete; }
  std::string StopMessage() const { return upgrade::ImageStopMessage(image, path, check.outcome); }
};

// The list may be shorter than what was found: 20 warnings listed and 5 left out count as 25.
long long WarningCount(const image::ImageCheck& check) {
  return static_cast<long long>(check.warnings.size()) + check.warningsLeftOut;
}

std::string Plural(long long count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// These words are the values of "kind" in the JSON, so changing one changes the output format. A
// kind without a case here would come out as an empty string.
std::string KindWord(WarningKind kind) {
  switch (kind) {
    case WarningKind::NoData:
      return "no-data";
    case WarningKind::LoneDigit:
      return "lone-digit";
    case WarningKind::PastLastAddress:
      return "past-last-address";
    case WarningKind::Overlap:
      return "overlap";
  }
  return {};
}

void PrintText(const CheckedImage& checked) {
  const image::ImageCheck& check = checked.check;
  const char* path = checked.path.c_str();
  // A file that would stop a run gets its reason and, if there is one, the detail; the counts
  // below are printed for complete files only.
  if (!checked.Complete()) {
    std::printf("%s: stops a run\n  %s\n", path, checked.StopMessage().c_str());
    if (!check.problem.empty()) std::printf("  %s\n", check.problem.c_str());
    return;
  }
  const long long warnings = WarningCount(check);
  if (warnings == 0) {
    std::printf("%s: programs completely\n", path);
  } else {
    std::printf("%s: programs completely, with %s\n", path, Plural(warnings, "warning").c_str());
  }
  const std::uint64_t lineBytes = upgrade::PhaseLineBytes(check, checked.image);
  std::printf("  records     %s in %s\n",
              GroupedThousands(static_cast<std::uint64_t>(check.records)).c_str(),
              Plural(check.blocks, "block").c_str());
  std::printf("  data bytes  %s\n", GroupedThousands(check.dataBytes).c_str());
  // A range's end is one past its last address, hence the minus one: first 0x1000 and end 0x1010
  // print 0x100F as the last.
  for (const auto& range : check.ranges) {
    std::printf("  addresses   %s-%s\n", image::AddressText(range.first).c_str(),
                image::AddressText(range.end - 1).c_str());
  }
  // Each block adds one end marker to its records, so 100 records in 2 blocks make 102 frames.
  std::printf("  frames      %s (%s bytes, end markers included)\n",
              GroupedThousands(static_cast<std::uint64_t>(check.records + check.blocks)).c_str(),
              GroupedThousands(check.frameBytes).c_str());
  std::printf("  line time   %s s at %d baud (%s bytes both ways)\n",
              FixedDecimals(upgrade::LineSeconds(lineBytes), 1).c_str(), upgrade::kLineBaud,
              GroupedThousands(lineBytes).c_str());
  for (const auto& warning : check.warnings) {
    std::printf("  warning     %s\n", warning.text.c_str());
  }
  if (check.warningsLeftOut > 0) {
    std::printf("  warning     ... and %s more of these kinds\n",
                GroupedThousands(static_cast<std::uint64_t>(check.warningsLeftOut)).c_str());
  }
}

// Keeps the key in the object and writes null for an unknown value, so that a reader can tell it
// from a real zero.
void NumberOrNull(JsonWriter& json, const char* key, bool known, std::uint64_t value) {
  json.Key(key);
  if (known) {
    json.Number(value);
  } else {
    json.Null();
  }
}

void ImageJson(JsonWriter& json, const CheckedImage& checked) {
  const image::ImageCheck& check = checked.check;
  const bool complete = checked.Complete();
  json.BeginObject();
  json.Key("file").String(checked.image.fileName);
  json.ExactText("path", checked.path);
  json.Key("complete").Bool(complete);
  json.Key("message");
  complete ? json.Null() : json.String(checked.StopMessage());
  json.Key("problem");
  check.problem.empty() ? json.Null() : json.String(check.problem);
  json.Key("line");
  check.line > 0 ? json.Number(check.line) : json.Null();
  // The size is given for a file that opened but would stop a run; only one that could not be
  // opened has null here.
  NumberOrNull(json, "file_size", check.outcome != Outcome::CannotOpen,
               static_cast<std::uint64_t>(check.fileSize));
  // The zero for an incomplete file never reaches the output: both uses below write null unless
  // the file is complete.
  const std::uint64_t lineBytes = complete ? upgrade::PhaseLineBytes(check, checked.image) : 0;
  NumberOrNull(json, "records", complete, static_cast<std::uint64_t>(check.records));
  NumberOrNull(json, "blocks", complete, static_cast<std::uint64_t>(check.blocks));
  NumberOrNull(json, "data_bytes", complete, check.dataBytes);
  NumberOrNull(json, "frames", complete, static_cast<std::uint64_t>(check.records + check.blocks));
  NumberOrNull(json, "frame_bytes", complete, check.frameBytes);
  NumberOrNull(json, "line_bytes", complete, lineBytes);
  json.Key("line_seconds");
  complete ? json.Number(upgrade::LineSeconds(lineBytes), 3) : json.Null();
  json.Key("baud").Number(upgrade::kLineBaud);
  json.Key("ranges").BeginArray();
  if (complete) {
    for (const auto& range : check.ranges) {
      json.BeginObject();
      json.Key("first").Number(static_cast<std::uint64_t>(range.first));
      json.Key("last").Number(range.end - 1);
      json.EndObject();
    }
  }
  json.EndArray();
  json.Key("warnings").BeginArray();
  // Unlike the text form, this lists the warnings of an incomplete file too, while its ranges stay
  // an empty array.
  for (const auto& warning : check.warnings) {
    json.BeginObject();
    json.Key("line").Number(warning.line);
    json.Key("kind").String(KindWord(warning.kind));
    json.Key("text").String(warning.text);
    json.EndObject();
  }
  json.EndArray();
  json.Key("warnings_left_out").Number(check.warningsLeftOut);
  json.EndObject();
}

}  // namespace

int CheckImages(const CommandLineOptions& options) {
  const std::string directory = ChosenImageDirectory(options.imageDirectory);
  // This comes before any output, so even with --json stdout stays empty and only the exit code
  // and stderr tell of the failure.
  if (directory.empty()) {
    std::fprintf(stderr, "error: the directory of this program could not be determined\n");
    return kExitImageProblem;
  }
  std::vector<CheckedImage> checked;
  bool complete = true;
  for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
    const std::string path = image::JoinImagePath(directory, image->fileName);
    // The check runs before its outcome is joined to the others, so a first file that fails does
    // not keep the next from being read.
    checked.push_back({*image, path, image::CheckImage(path, image->layout)});
    complete = complete && checked.back().Complete();
  }
  if (options.json) {
    JsonWriter json;
    json.BeginObject();
    json.Key("complete").Bool(complete);
    json.Key("images").BeginArray();
    for (const auto& one : checked) ImageJson(json, one);
    json.EndArray();
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (const auto& one : checked) PrintText(one);
  }
  return complete ? kExitOk : kExitImageProblem;
}

}  // namespace kv::app
