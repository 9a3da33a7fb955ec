// The shift state of the ISO-2022-JP decoder and encoder, kept by the conversion
// context between steps.
#pragma once

// The ISO-2022-JP shift state.
enum class JisMode : int {
  Ascii = 0,
  JisRoman = 1,
  Jis1978 = 2,
  Jis1983 = 3,
  Katakana = 4,  // JIS X 0201 katakana (ESC ( I): read; written only for JIS X 0213
  // JIS X 0213 planes 1 and 2 (ESC $ ( Q or O, ESC $ ( P), over an ISO-2022-JP-2004 table.
  Jis2004Plane1 = 5,
  Jis2004Plane2 = 6,
};

// Whether a mode reads characters of two bytes.
constexpr bool isKanjiMode(JisMode mode) {
  return mode == JisMode::Jis1983 || mode == JisMode::Jis1978 || mode >= JisMode::Jis2004Plane1;
}
