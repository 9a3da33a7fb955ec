// The shift state of the ISO-2022-JP decoder and encoder, kept by the conversion
// context between steps.
#pragma once

// The ISO-2022-JP shift state.
enum class JisMode : int {
  Ascii = 0,
  JisRoman = 1,
  Jis1978 = 2,
  Jis1983 = 3,
  Katakana = 4,  // JIS X 0201 katakana (ESC ( I): read, never written
};
