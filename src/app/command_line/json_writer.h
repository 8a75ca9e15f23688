#pragma once
// One JSON document for scripts, written as it is built: objects, arrays,
// strings, numbers, true, false and null, two spaces of indent per level.
// Numbers never depend on the locale. Strings are bytes: valid UTF-8 passes
// as it is (control characters, quotes and backslashes escaped), and each
// byte that is not part of valid UTF-8 becomes U+FFFD, so that the document
// is valid JSON whatever a path holds.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kv::app {

class JsonWriter {
 public:
  JsonWriter() = default;
  // `compact`: the whole document on one line, for JSON Lines.
  explicit JsonWriter(bool compact) : compact_(compact) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the object being written.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view bytes);
  template <typename Integer>
  requires std::is_integral_v<Integer> &&
      (!std::is_same_v<Integer, bool>)JsonWriter& Number(Integer value) {
    return Raw(std::to_string(value));
  }
  // With `decimals` digits after the point, e.g. 0.9.
  JsonWriter& Number(double value, int decimals);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // A member "name": the bytes; when they are not valid UTF-8, also a member
  // "name_hex" holding every byte as two hex digits, so that a script can
  // still reach the exact path.
  JsonWriter& ExactText(std::string_view name, std::string_view bytes);

  // The document, ending in a line end.
  std::string Text() const { return text_ + "\n"; }

 private:
  // A value written as it is.
  JsonWriter& Raw(const std::string& text);
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::string text_;
  // For each open object or array: whether it has a member yet.
  std::vector<bool> hasMembers_;
  bool afterKey_ = false;
  bool compact_ = false;
};

// `bytes` as a quoted JSON string (see above).
std::string JsonString(std::string_view bytes);
// Whether `bytes` is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

}  // namespace kv::app
