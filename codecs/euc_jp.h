// The EUC-JP family's byte rule for the table codec (codecs/table_codec.h): one byte
// below 0x80, 0x8E and one byte, 0x8F and two bytes, or any other 8-bit byte and one
// more (0x8E and its byte give 0x8E00 + byte). The encoder refuses one-byte codes
// 0x80-0xFF.
#pragma once

#include "codecs/table_codec.h"

struct EucJpBytes {
  static constexpr bool isLeadByte(unsigned b) { return b >= 0x80; }
  static constexpr int kThreeByteLead = 0x8F;
  static constexpr bool kHighOneByteCodes = false;
  static constexpr PairForm kPairForm = PairForm::EucJp;
};

using EucJpCodec = TableCodec<EucJpBytes>;
