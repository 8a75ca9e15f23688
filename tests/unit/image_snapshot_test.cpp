// A run's own copy of an image file, and the digest that names its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "hex_reader.h"
#include "image_file.h"
#include "image_fixture.h"
#include "image_snapshot.h"
#include "other_holder.h"
#include "sha256.h"

namespace {

using kv::image::ImageFile;
using kv::image::ImageSnapshot;
using kv::image::Sha256;
using kv::image::TakeSnapshot;
using kv::testing::TempDir;

// Checks the digest against known answers first, then uses it to judge copies made by
// TakeSnapshot. Each snapshot case puts an image file and a separate copy directory into its own
// temporary directory, takes the copy, and compares outcome, size, digest and bytes with what the
// case expects. The digest helper feeds a text in pieces of a given length, the last one shorter:
// 1,000,000 bytes in pieces of 65,536 make 15 full pieces and one of 16,960. The piece length must
// not be zero, or the loop would never advance; an empty text adds nothing.
std::string Digest(const std::string& text, std::size_t piece) {
  Sha256 digest;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    digest.Add(text.data() + at, std::min(piece, text.size() - at));
  }
  return digest.HexDigest();
}

TEST(Sha256, KnownDigestsWhateverThePiecesTheBytesComeIn) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [text, expected] : cases) {
    // SHA-256 works on 64-byte blocks, so these lengths stay below a block, just miss it, match it
    // and span many. The 56-character text fits one block, but its padding and length need a
    // second.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65536}}) {
      EXPECT_EQ(Digest(text, piece), expected) << text.size() << " bytes in pieces of " << piece;
    }
  }
}

// Reads from where the file stands, so a match with the whole text also shows that a fresh copy
// stands at its first byte. A failed read ends the loop just as the end of the file does, and then
// shows up as missing text.
std::string ReadAll(ImageFile& file) {
  std::string text;
  char buffer[4096];
  for (long got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

TEST(TakeSnapshot, CopiesTheBytesIntoAPrivateFileOrSaysWhyNot) {
  using Outcome = ImageSnapshot::Outcome;
  const std::string sound = kv::testing::kHeader + kv::testing::kEnd;
  const std::string tooLong = "S3" + std::string(100000, '0') + "\r\n";
  struct Case {
    const char* name;
    // Tells only whether the file is written at all; its bytes come from fileContent, because an
    // empty file and an absent one have different outcomes.
    const char* content;  // nullptr: no file
    std::string fileContent;
    bool copyDirectoryMissing;
    bool cancel;
    Outcome outcome;
    std::string copied;
  };
  const Case cases[] = {
      {"a sound file", "", sound, false, false, Outcome::Taken, sound},
      {"an empty file", "", "", false, false, Outcome::Taken, ""},
      // One character past the longest record line: enough for the check to
      // refuse the line by its number, without copying the rest.
      {"a line longer than any record", "", sound + tooLong + sound, false, false, Outcome::Taken,
       sound + tooLong.substr(0, kv::image::kLongestRecordLine + 1)},
      {"no file", nullptr, "", false, false, Outcome::SourceUnavailable, ""},
      {"nowhere to copy to", "", sound, true, false, Outcome::CopyFailed, ""},
      {"cancelled", "", sound, false, true, Outcome::Cancelled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("image.hex");
    if (c.content) dir.Write("image.hex", c.fileContent);
    // The copies get a directory apart from the source, so that finding it empty at the end says
    // something about the copy alone.
    const std::filesystem::path copies = kv::testing::Utf8Path(dir.File("copies"));
    if (!c.copyDirectoryMissing) std::filesystem::create_directory(copies);
    ImageFile copy;
    const ImageSnapshot snapshot =
        TakeSnapshot(path, dir.File("copies"), copy, [&] { return c.cancel; });
    EXPECT_EQ(snapshot.outcome, c.outcome);
    if (c.outcome != Outcome::Taken) {
      EXPECT_FALSE(copy.IsOpen());
      // A failure must give its reason, while a cancelled copy has none to give.
      EXPECT_EQ(snapshot.problem.empty(), c.outcome == Outcome::Cancelled) << snapshot.problem;
      continue;
    }
    ASSERT_TRUE(copy.IsOpen());
    EXPECT_EQ(copy.Size(), static_cast<std::int64_t>(c.copied.size()));
    EXPECT_EQ(snapshot.size, copy.Size());
    EXPECT_EQ(snapshot.sha256, Digest(c.copied, 4096));
    EXPECT_EQ(ReadAll(copy), c.copied);
    // The file is free again once copied, and nothing of the copy outlives it.
    EXPECT_TRUE(kv::testing::OtherHolder(path).Holds());
    // The copy has to be closed before the directory is looked at, since it may last as long as it
    // is open.
    copy.Close();
    EXPECT_TRUE(std::filesystem::is_empty(copies));
  }
}

// The file is read with others reading alongside, never against a program
// that holds it.
TEST(TakeSnapshot, AFileAnotherProgramHoldsIsNotCopied) {
  TempDir dir;
  const std::string path = dir.Write("image.hex", kv::testing::kHeader);
  const kv::testing::OtherHolder holder(path);
  // Without a real hold the refusal below would prove nothing, so the test stops here if there is
  // none.
  ASSERT_TRUE(holder.Holds());
  ImageFile copy;
  const ImageSnapshot snapshot = TakeSnapshot(path, dir.Path(), copy, {});
  EXPECT_EQ(snapshot.outcome, ImageSnapshot::Outcome::SourceUnavailable);
  EXPECT_EQ(snapshot.problem, "Another program holds it open.");
}

}  // namespace
