// The names of each codec, one record each: its own name, the aliases that select the
// same, and what selecting it loads. Encoding names (encoding_names.cpp), the list of
// accepted names and the charset that MIME output declares all read them from here.
#pragma once

#include <span>

#include "base/encoding_kind.h"
#include "platform/platform.h"

struct CodecNames {
  Codec codec = Codec::Utf8;
  // Its own name: the charset of MIME output, and for a table codec the alias of the
  // definition file below.
  const char* name = nullptr;
  // The definition file that the name and its aliases select, or null for a built-in
  // codec, which the name selects by itself.
  const char* table = nullptr;
  // What the list of accepted names says of a built-in codec's name.
  const char* description = nullptr;
  // Whether the name is the header line of definition files that hold the codec's own
  // tables (a table family); ISO-2022-JP's files name a base table instead.
  bool headsTables = false;
  // Aliases that select the same before any definition file of the same name.
  std::span<const char* const> aliases = {};
  // Further aliases: a definition file of the same name beside the program wins over
  // one of these, so that no file a user already has is shadowed.
  std::span<const char* const> fileFirstAliases = {};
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
// The further aliases of the definition files beside the codecs' own (kTableNames).
inline constexpr const char* kShiftJis2004More[] = {"Shift_JIS-2004", "Shift_JISX0213"};
inline constexpr const char* kEucJp2004More[] = {"EUC-JIS-2004", "EUC-JISX0213"};
inline constexpr const char* kIso2022Jp2004More[] = {"ISO-2022-JP-2004", "ISO-2022-JP-3"};
// The mobile carriers' pictogram tables, by the names PHP's mbstring gives them.
inline constexpr const char* kDocomoMore[] = {"SJIS-DOCOMO"};
inline constexpr const char* kKddiMore[] = {"SJIS-KDDI"};
inline constexpr const char* kSoftBankMore[] = {"SJIS-SOFTBANK"};
inline constexpr const char* kIso2022JpKddiMore[] = {"ISO-2022-JP-KDDI"};
inline constexpr const char* kUtf8More[] = {"UTF8", "csUTF8"};
inline constexpr const char* kUtf16BeMore[] = {"UTF16BE"};
inline constexpr const char* kUtf16LeMore[] = {"UTF16LE"};

// A table codec: its name selects its definition file; headsTables as in CodecNames.
constexpr CodecNames tableCodec(Codec codec, const char* name, const char* table, bool headsTables,
                                std::span<const char* const> fileFirstAliases,
                                std::span<const char* const> aliases = {}) {
  return {codec, name, table, nullptr, headsTables, aliases, fileFirstAliases};
}

// A built-in codec, which its name selects by itself.
constexpr CodecNames builtInCodec(Codec codec, const char* name, const char* description,
                                  std::span<const char* const> fileFirstAliases) {
  return {codec, name, nullptr, description, false, {}, fileFirstAliases};
}
}  // namespace codec_names_detail

inline constexpr CodecNames kCodecNames[] = {
    codec_names_detail::tableCodec(Codec::ShiftJis, "Shift_JIS", "x-sjis-cp932", true,
                                   codec_names_detail::kShiftJisMore,
                                   codec_names_detail::kShiftJisAliases),
    codec_names_detail::tableCodec(Codec::EucJp, "EUC-JP", "x-eucjp-open-19970715-ms", true,
                                   codec_names_detail::kEucJpMore),
    // Its definition files name a base table of one of the families above.
    codec_names_detail::tableCodec(Codec::Iso2022Jp, "ISO-2022-JP", "x-iso2022jp-cp932", false,
                                   codec_names_detail::kIso2022JpMore),
    codec_names_detail::builtInCodec(Codec::Utf8, "UTF-8", "built-in: UTF-8",
                                     codec_names_detail::kUtf8More),
    codec_names_detail::builtInCodec(Codec::Utf16Be, "UTF-16BE", "built-in: UTF-16, big-endian",
                                     codec_names_detail::kUtf16BeMore),
    codec_names_detail::builtInCodec(Codec::Utf16Le, "UTF-16LE", "built-in: UTF-16, little-endian",
                                     codec_names_detail::kUtf16LeMore),
};

// The names of a shipped definition file other than a codec's own: a codec's table,
// and its further aliases, which give way to a file of their own name as a codec's do.
struct TableNames {
  Codec codec = Codec::ShiftJis;
  const char* table = nullptr;
  std::span<const char* const> fileFirstAliases = {};
};

inline constexpr TableNames kTableNames[] = {
    // JIS X 0213:2004.
    {Codec::ShiftJis, "x-sjis-2004", codec_names_detail::kShiftJis2004More},
    {Codec::EucJp, "x-eucjp-2004", codec_names_detail::kEucJp2004More},
    {Codec::Iso2022Jp, "x-iso2022jp-2004", codec_names_detail::kIso2022Jp2004More},
    {Codec::ShiftJis, "x-sjis-docomo", codec_names_detail::kDocomoMore},
    {Codec::ShiftJis, "x-sjis-kddi", codec_names_detail::kKddiMore},
    {Codec::ShiftJis, "x-sjis-softbank", codec_names_detail::kSoftBankMore},
    {Codec::Iso2022Jp, "x-iso2022jp-kddi", codec_names_detail::kIso2022JpKddiMore},
};

// The header line of ISO-2022-JP definition files whose base table is read and written
// with the four-byte designations of JIS X 0213's planes besides.
inline constexpr const char* kIso2022Jp2004Header = "ISO-2022-JP-2004";

constexpr const CodecNames& codecNames(Codec codec) {
  for (const CodecNames& names : kCodecNames) {
    if (names.codec == codec) return names;
  }
  return kCodecNames[0];
}

// The table family whose definition files begin with this header line (compared
// without regard to case), or null.
inline const CodecNames* tableFamilyNamed(const char* header) {
  for (const CodecNames& names : kCodecNames) {
    if (names.headsTables && platform::equalsIgnoreCase(header, names.name)) return &names;
  }
  return nullptr;
}
