#include "transfer_time.h"

#include <string_view>

#include "dialogue_texts.h"
#include "line_settings.h"

namespace kv::upgrade {

std::uint64_t PhaseLineBytes(const image::ImageCheck& check, const ImageProgramming& image) {
  const std::uint64_t ok = std::string_view(kOkReply).size();
  const std::uint64_t command = std::string_view(image.command).size();
  const auto records = static_cast<std::uint64_t>(check.records);
  const auto blocks = static_cast<std::uint64_t>(check.blocks);
  // The application's single end marker is answered by the verdict, every
  // other frame and marker by "OK".
  const std::uint64_t replies = image.layout == image::ImageLayout::SingleBlock
                                    ? records * ok + std::string_view(kChecksumOkReply).size()
                                    : (records + blocks) * ok;
  return command + ok + check.frameBytes + replies;
}

double LineSeconds(std::uint64_t bytes) {
  return static_cast<double>(bytes) * kLineBitsPerByte / kLineBaud;
}

}  // namespace kv::upgrade
