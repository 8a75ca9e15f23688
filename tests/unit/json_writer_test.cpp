// What scripts read: one valid JSON document whatever the strings hold, and
// numbers that do not depend on the locale.
#include "json_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "plain_numbers.h"
#include "this_system.h"

namespace {

using kv::app::FixedDecimals;
using kv::app::GroupedThousands;
using kv::app::IsValidUtf8;
using kv::app::JsonString;
using kv::app::JsonWriter;

// Compares the JSON writer and its string and number helpers with exact expected text, byte for
// byte. Strings are tried alone first, for escapes and for bytes that are not UTF-8, then inside a
// nested document, where indentation, commas and the closing line end count too. The last test
// repeats the number formatting under a locale that may write a decimal comma, since a script must
// read the same digits everywhere.
TEST(JsonString, EscapesWhatJsonForbidsAndReplacesBytesThatAreNotUtf8) {
  struct Case {
    std::string bytes;
    std::string json;
    // Whether the input bytes are UTF-8; the output has to be in either case.
    bool valid;
  };
  // Texts holding a NUL are built with an explicit length, because a plain literal would end
  // there: "nul\0byte" counts 8 bytes.
  const Case cases[] = {
      {"/dev/ttyUSB0", "\"/dev/ttyUSB0\"", true},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", true},
      {"line\nend\r\ttab", "\"line\\nend\\r\\ttab\"", true},
      {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001F\\u007F\"", true},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\"", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8C", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8C\"",
       true},
      // Latin-1, a lone continuation byte, a cut-off sequence, an overlong
      // form, a surrogate, and past U+10FFFF: each byte becomes U+FFFD.
      {"caf\xE9", "\"caf\xEF\xBF\xBD\"", false},
      {"\x80x", "\"\xEF\xBF\xBDx\"", false},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.bytes), c.json);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    EXPECT_TRUE(IsValidUtf8(JsonString(c.bytes)));
  }
}

TEST(JsonWriter, WritesOneIndentedDocument) {
  JsonWriter json;
  json.BeginObject();
  json.Key("ports").BeginArray();
  json.BeginObject();
  json.Key("number").Number(1);
  // The last byte is not UTF-8, so the readable text loses it to U+FFFD and a second member,
  // "device_hex", keeps all 9 bytes as 18 hex digits.
  json.ExactText("device", "/dev/caf\xE9");
  json.Key("holder").Null();
  json.Key("free").Bool(true);
  json.EndObject();
  json.EndArray();
  json.Key("empty").BeginArray().EndArray();
  json.Key("seconds").Number(0.94, 3);
  // The largest 64-bit value, which a detour through double would round.
  json.Key("big").Number(std::uint64_t{18446744073709551615u});
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\n"
            "  \"ports\": [\n"
            "    {\n"
            "      \"number\": 1,\n"
            "      \"device\": \"/dev/caf\xEF\xBF\xBD\",\n"
            "      \"device_hex\": \"2f6465762f636166e9\",\n"
            "      \"holder\": null,\n"
            "      \"free\": true\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"seconds\": 0.940,\n"
            "  \"big\": 18446744073709551615\n"
            "}\n");
}

TEST(PlainNumbers, AreTheSameUnderEveryLocale) {
  // Has to stay alive to the end of the test, as the checks below are meant to run under its
  // locale.
  const kv::testing::CommaNumbers comma;
  if (!comma.Unavailable().empty()) GTEST_SKIP() << comma.Unavailable();
  if (comma.Asked()) {
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  // The second argument is the number of decimals, with rounding: 1234.5678 to three gives
  // 1234.568, and no thousands separator.
  EXPECT_EQ(FixedDecimals(0.94, 1), "0.9");
  EXPECT_EQ(FixedDecimals(1234.5678, 3), "1234.568");
  EXPECT_EQ(GroupedThousands(8192), "8,192");
  EXPECT_EQ(GroupedThousands(1234567890), "1,234,567,890");
  EXPECT_EQ(GroupedThousands(999), "999");
  JsonWriter json;
  // With a decimal comma this would come out as 2,5, still valid JSON but an array of two numbers.
  json.BeginArray().Number(2.5, 1).EndArray();
  EXPECT_EQ(json.Text(), "[\n  2.5\n]\n");
}

}  // namespace
