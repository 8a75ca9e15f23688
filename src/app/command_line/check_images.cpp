#include "check_images.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "chosen_images.h"
#include "dialogue_steps.h"
#include "image_check.h"
#include "image_file.h"
#include "programming_phases.h"
#include "transfer_time.h"

namespace kv::app {
namespace {

std::string Thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

bool CheckOne(const std::string& directory, const upgrade::ImageProgramming& image) {
  const std::string path = image::JoinImagePath(directory, image.fileName);
  const image::ImageCheck check = image::CheckImage(path, image.layout);
  if (check.outcome != image::ImageCheck::Outcome::Complete) {
    std::printf("%s: stops a run\n  %s\n", path.c_str(),
                upgrade::ImageStopMessage(image, path, check.outcome).c_str());
    if (!check.problem.empty()) std::printf("  %s\n", check.problem.c_str());
    return false;
  }
  const std::uint64_t lineBytes = upgrade::PhaseLineBytes(check, image);
  std::printf("%s: programs completely\n", path.c_str());
  std::printf("  records     %s in %lld block%s\n", Thousands(check.records).c_str(), check.blocks,
              check.blocks == 1 ? "" : "s");
  std::printf("  data bytes  %s\n", Thousands(check.dataBytes).c_str());
  for (const auto& range : check.ranges) {
    std::printf("  addresses   0x%08X-0x%08llX\n", range.first,
                static_cast<unsigned long long>(range.end - 1));
  }
  std::printf("  frames      %s (%s bytes, end markers included)\n",
              Thousands(static_cast<std::uint64_t>(check.records + check.blocks)).c_str(),
              Thousands(check.frameBytes).c_str());
  std::printf("  line time   %.1f s at %d baud (%s bytes both ways)\n",
              upgrade::LineSeconds(lineBytes), upgrade::kLineBaud, Thousands(lineBytes).c_str());
  return true;
}

}  // namespace

int CheckImages(const CommandLineOptions& options) {
  const std::string directory = ImageDirectory(options);
  if (directory.empty()) {
    std::fprintf(stderr, "error: the directory of this program could not be determined\n");
    return kExitImageProblem;
  }
  bool complete = true;
  for (const upgrade::ImageProgramming* image : upgrade::kImageSteps) {
    complete = CheckOne(directory, *image) && complete;
  }
  std::fflush(stdout);
  return complete ? kExitProgrammed : kExitImageProblem;
}

}  // namespace kv::app
