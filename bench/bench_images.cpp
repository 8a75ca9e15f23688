/*
 * Builds the two image files from seeded pseudo-random binaries, has objcopy turn them into
 * S-records, and parses the text back into frames. The constructor drives it all: each binary is
 * written, converted, then read again, and the four chemistry blocks are joined into one file in
 * between. Finally the data bytes counted from the records are compared with the sizes asked for,
 * so a short or odd conversion ends the run.
 */
#include "bench_images.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "child_process.h"

namespace kv::bench {
namespace {

constexpr std::uint32_t kApplicationAddress = 0x00010000;
// Each block is 128 KiB / 4 = 0x8000 bytes, so the first covers 0x00200000 to 0x00207FFF and none
// reaches the next address.
constexpr std::uint32_t kChemistryAddresses[] = {0x00200000, 0x00210000, 0x00240000, 0x00280000};
constexpr std::size_t kRecordDataBytes = 32;
// Fixed, so that every run sends the same bytes.
constexpr std::uint32_t kApplicationPattern = 7143;
constexpr std::uint32_t kChemistryPattern = 35;

// The standard fixes the sequence of minstd_rand, so a seed gives the same bytes everywhere; the
// cast keeps the low eight bits of each number.
void WriteBinary(const std::filesystem::path& path, std::size_t size, std::uint32_t pattern) {
  std::minstd_rand source(pattern);
  std::string bytes(size, '\0');
  std::generate(bytes.begin(), bytes.end(), [&source] { return static_cast<char>(source()); });
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// objcopy writes an S0 header, S3 records of 32 data bytes, an S7 end record
// and CR LF line ends.
void ToSRecords(const std::filesystem::path& binary, std::uint32_t address,
                const std::filesystem::path& records) {
  char hexAddress[16];
  std::snprintf(hexAddress, sizeof hexAddress, "0x%08X", static_cast<unsigned>(address));
  // A raw binary starts at address 0, so the shift becomes the block's absolute address. S3 is
  // forced because the readers count on four address bytes. The child is not quiet, which leaves
  // objcopy's own messages visible.
  ChildProcess objcopy({"objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3",
                        "--srec-len=" + std::to_string(kRecordDataBytes), "--change-addresses",
                        hexAddress, binary.string(), records.string()},
                       {}, {}, false);
  // A timeout yields nullopt, which also differs from 0 and so counts as a failure; the destructor
  // then ends the child.
  if (objcopy.Wait(std::chrono::seconds(30)) != 0) {
    throw std::runtime_error("objcopy failed on " + binary.string());
  }
}

// getline removes the LF, so it is put back; binary mode keeps the CR, which FrameOf needs to find
// the end of a record.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line + "\n");
  return lines;
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  throw std::runtime_error(std::string("not an upper-case hex digit: ") + digit);
}

// The frame of an S3 line: its count, address, data and checksum as bytes.
std::vector<std::uint8_t> FrameOf(const std::string& line) {
  const std::size_t end = line.find('\r');
  // An even length guarantees that every digit at i has its partner before the CR.
  if (end == std::string::npos || end % 2 != 0) throw std::runtime_error("bad record " + line);
  std::vector<std::uint8_t> frame;
  for (std::size_t i = 2; i < end; i += 2) {
    frame.push_back(static_cast<std::uint8_t>(HexValue(line[i]) * 16 + HexValue(line[i + 1])));
  }
  return frame;
}

void Append(std::ofstream& out, const std::string& line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

ImageFrames ReadImageFrames(const std::string& path) {
  ImageFrames image;
  for (const std::string& line : Lines(path)) {
    if (line.starts_with("S3")) {
      image.frames.push_back(FrameOf(line));
      // Six bytes are not data: one count, four address, one checksum. A full record gives 38
      // bytes, hence 32 of data.
      image.dataBytes += image.frames.back().size() - 6;
    } else if (line.starts_with("S7")) {
      image.frames.push_back({0x00});
    }
  }
  return image;
}

std::size_t ImageFrames::Markers() const {
  return static_cast<std::size_t>(
      std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.size() == 1; }));
}

std::size_t ImageFrames::LineBytes() const {
  // For the application this is 16384 frames of 38 bytes plus one marker, 622593 bytes.
  std::size_t total = 0;
  for (const auto& frame : frames) total += frame.size();
  return total;
}

BenchImages::BenchImages() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kv7143-bench-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the name is only valid afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  directory_ = pattern;
  const std::filesystem::path dir = directory_;
  try {
    WriteBinary(dir / "app.bin", kApplicationBytes, kApplicationPattern);
    ToSRecords(dir / "app.bin", kApplicationAddress, dir / "Appflash.hex");
    application_ = ReadImageFrames(dir / "Appflash.hex");

    // Programs.hex: the first block's S0, then every block's S3 records and S7.
    std::ofstream programs(dir / "Programs.hex", std::ios::binary);
    const std::size_t blockBytes = kChemistryBytes / std::size(kChemistryAddresses);
    for (std::size_t i = 0; i < std::size(kChemistryAddresses); ++i) {
      const std::filesystem::path binary = dir / ("data-" + std::to_string(i) + ".bin");
      const std::filesystem::path block = dir / ("block-" + std::to_string(i) + ".hex");
      // A different seed per block keeps the blocks from being copies of one another.
      WriteBinary(binary, blockBytes, kChemistryPattern + static_cast<std::uint32_t>(i));
      ToSRecords(binary, kChemistryAddresses[i], block);
      for (const std::string& line : Lines(block)) {
        if (line.starts_with("S3") || line.starts_with("S7") ||
            (i == 0 && line.starts_with("S0"))) {
          Append(programs, line);
        }
      }
    }
    // Closing flushes the stream, so the check below sees late write errors and the reader finds
    // the whole file.
    programs.close();
    if (!programs) throw std::runtime_error("cannot write Programs.hex");
    chemistry_ = ReadImageFrames(dir / "Programs.hex");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the directory has to be removed
    // here, and again in the size check below.
    std::filesystem::remove_all(dir);
    throw;
  }
  if (application_.dataBytes != kApplicationBytes || chemistry_.dataBytes != kChemistryBytes) {
    std::filesystem::remove_all(dir);
    throw std::runtime_error("the image files do not hold the data they were made from");
  }
}

BenchImages::~BenchImages() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace kv::bench
