#pragma once
// The status line of a window at rest, and after a run that succeeded.
#include <array>
#include <cstddef>
#include <string_view>

#include "line_settings.h"

namespace kv::upgrade {

inline constexpr char kIdleStatus[] =
    "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity.";
inline constexpr char kSuccessStatus[] = "Programming successful!";

namespace idle_detail {
// The line settings as the idle status words them: "115200 baud, 8 bits,
// no parity.".
class LineWords {
 public:
  constexpr LineWords() {
    AddNumber(kLineBaud);
    Add(" baud, ");
    AddNumber(kLineDataBits);
    Add(" bits, ");
    Add(kLineParity == LineParity::None   ? "no parity."
        : kLineParity == LineParity::Even ? "even parity."
                                          : "odd parity.");
  }
  constexpr std::string_view View() const { return {text_.data(), size_}; }

 private:
  constexpr void Add(std::string_view words) {
    for (const char c : words) text_[size_++] = c;
  }
  constexpr void AddNumber(int value) {
    char digits[12] = {};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (count > 0) text_[size_++] = digits[--count];
  }

  std::array<char, 64> text_{};
  std::size_t size_ = 0;
};
inline constexpr LineWords kLineWords;
}  // namespace idle_detail
// The idle text tells the settings the line is set to (line_settings.h).
static_assert(std::string_view(kIdleStatus).ends_with(idle_detail::kLineWords.View()),
              "the idle status must name the line's settings");

}  // namespace kv::upgrade
