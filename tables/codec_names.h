// The names of each codec, one record each: its own name, the aliases that select the
// same, and what selecting it loads. Encoding names (encoding_names.cpp), the list of
// accepted names and the charset that MIME output declares all read them from here.
#pragma once

#include <span>

#include "base/encoding_kind.h"

struct CodecNames {
  Codec codec;
  // Its own name: the charset of MIME output, and for a table codec the alias of the
  // definition file below.
  const char* name;
  // The definition file that the name and its aliases select, or null for a built-in
  // codec, which the name selects by itself.
  const char* table;
  // What the list of accepted names says of a built-in codec's name.
  const char* description;
  // Aliases that select the same before any definition file of the same name.
  std::span<const char* const> aliases;
  // Further aliases: a definition file of the same name beside the program wins over
  // one of these, so that no file a user already has is shadowed.
  std::span<const char* const> fileFirstAliases;
};

namespace codec_names_detail {
inline constexpr const char* kShiftJisAliases[] = {"Windows-31J"};
inline constexpr const char* kShiftJisMore[] = {
    "SJIS",  "Shift-JIS", "x-sjis",      "MS_Kanji",   "csShiftJIS",
    "CP932", "MS932",     "Windows-932", "x-ms-cp932", "csWindows31J",
};
inline constexpr const char* kEucJpMore[] = {
    "EUCJP",
    "EUC_JP",
    "x-euc-jp",
    "eucJP-ms",
    "eucJP-open",
    "ujis",
    "csEUCPkdFmtJapanese",
    "Extended_UNIX_Code_Packed_Format_for_Japanese",
};
inline constexpr const char* kIso2022JpMore[] = {"JIS", "ISO2022JP", "ISO-2022-JP-MS", "CP50221",
                                                 "csISO2022JP"};
inline constexpr const char* kUtf8More[] = {"UTF8", "csUTF8"};
inline constexpr const char* kUtf16BeMore[] = {"UTF16BE"};
inline constexpr const char* kUtf16LeMore[] = {"UTF16LE"};
}  // namespace codec_names_detail

// The list of accepted names takes them in this order before it sorts them (names
// listed twice, by an alias and by a definition file, stay in the order this gives).
inline constexpr CodecNames kCodecNames[] = {
    {Codec::ShiftJis, "Shift_JIS", "x-sjis-cp932", nullptr, codec_names_detail::kShiftJisAliases,
     codec_names_detail::kShiftJisMore},
    {Codec::EucJp,
     "EUC-JP",
     "x-eucjp-open-19970715-ms",
     nullptr,
     {},
     codec_names_detail::kEucJpMore},
    {Codec::Iso2022Jp,
     "ISO-2022-JP",
     "x-iso2022jp-cp932",
     nullptr,
     {},
     codec_names_detail::kIso2022JpMore},
    {Codec::Utf8, "UTF-8", nullptr, "built-in: UTF-8", {}, codec_names_detail::kUtf8More},
    {Codec::Utf16Be,
     "UTF-16BE",
     nullptr,
     "built-in: UTF-16, big-endian",
     {},
     codec_names_detail::kUtf16BeMore},
    {Codec::Utf16Le,
     "UTF-16LE",
     nullptr,
     "built-in: UTF-16, little-endian",
     {},
     codec_names_detail::kUtf16LeMore},
};

constexpr const CodecNames& codecNames(Codec codec) {
  for (const CodecNames& names : kCodecNames) {
    if (names.codec == codec) return names;
  }
  return kCodecNames[0];
}
