/*
 * Table-driven checks of three text conversions, each row pairing an input with its expected
 * result. CutText gives a string for every row, while the two parsers return nullopt for text they
 * refuse.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decimal_text.h"
#include "hex_digits.h"
#include "text.h"

namespace {

using kv::CutText;

TEST(CutText, NeverFails) {
  struct Case {
    long long start, length;
    const char* expected;
  };
  // Positions count from 1. A start below 1 becomes 1 without shortening the length, so (0, 2)
  // gives "ab", not "a".
  const Case cases[] = {
      {1, 3, "abc"}, {2, 2, "bc"}, {0, 2, "ab"},   {-5, 1, "a"}, {4, 1, "d"},
      {3, 0, ""},    {2, -1, ""},  {2, 99, "bcd"}, {5, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutText("abcd", c.start, c.length), c.expected)
        << "start " << c.start << " length " << c.length;
  }
}

TEST(HexToByte, UpperCaseDigitPairsOnly) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  };
  // Two digits are read and the rest ignored: "A5xyz" gives 0xA5.
  const Case cases[] = {
      {"7F", 127},          {"FF", 255},          {"00", 0},
      {"A5xyz", 0xA5},      {"ff", std::nullopt}, {"Fa", std::nullopt},
      {" 1", std::nullopt}, {"G0", std::nullopt}, {"F", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::image::HexToByte(c.text), c.expected) << c.text;
}

TEST(DecimalToInt, SignedDecimalOnly) {
  struct Case {
    const char* text;
    std::optional<int> expected;
  };
  // The whole text must be the number; 2147483648, one past the largest 32-bit int, gives nullopt
  // instead of wrapping.
  const Case cases[] = {
      {"34", 34},
      {"0", 0},
      {"-7", -7},
      {"+5", 5},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"?", std::nullopt},
      {"+-5", std::nullopt},
      {"-", std::nullopt},
      {"1a", std::nullopt},
      {"$1F", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::upgrade::DecimalToInt(c.text), c.expected) << c.text;
}

}  // namespace
