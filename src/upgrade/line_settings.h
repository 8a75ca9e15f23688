#pragma once
// The instrument's serial line, fixed by the instrument, written here once:
// the serial layer sets the line to it, the transfer time counts its bits,
// and the idle status text names it (idle_texts.h checks that it does).
// The RTS/CTS handshake is the serial layer's own (port_opening.h).

namespace kv::upgrade {

enum class LineParity { None, Even, Odd };

inline constexpr int kLineBaud = 115200;
inline constexpr int kLineDataBits = 8;
inline constexpr LineParity kLineParity = LineParity::None;
inline constexpr int kLineStopBits = 1;

// The bit times each byte takes on the wire: its start bit, data bits,
// parity bit if any, and stop bits.
inline constexpr int kLineBitsPerByte =
    1 + kLineDataBits + (kLineParity == LineParity::None ? 0 : 1) + kLineStopBits;

}  // namespace kv::upgrade
