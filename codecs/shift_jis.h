// The Shift_JIS family's byte rule for the table codec (codecs/table_codec.h): a lead
// byte and its trail byte, or one byte.
#pragma once

#include "codecs/table_codec.h"
#include "platform/platform.h"

struct ShiftJisBytes {
  static YOMEL_ALWAYS_INLINE bool isLeadByte(unsigned b) {
    return platform::isShiftJisLeadByte(static_cast<int>(b));
  }
  static constexpr int kThreeByteLead = -1;
  static constexpr bool kHighOneByteCodes = true;  // the half-width katakana
#if defined(_WIN32)
  static constexpr PairForm kPairForm = PairForm::None;  // the system's lead bytes
#else
  static constexpr PairForm kPairForm = PairForm::ShiftJis;
#endif
};

using ShiftJisCodec = TableCodec<ShiftJisBytes>;
