// Text in a mail charset turned into UTF-16 units: which charsets the program reads,
// a decoder for bytes in memory, and the streaming conversion of a whole text part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encoding_kind.h"
#include "core/conversion_context.h"
#include "mail/mime_io.h"

// What a charset name from a message selects.
struct Charset {
  enum class Status {
    Known,    // name selects an encoding with a decoder
    Detect,   // no name, or AUTO: the detector decides
    Unknown,  // a name that selects nothing the program can read
    Refused,  // a name that is not a plain name (checkNameFromInput)
  };
  Status status = Status::Detect;
  std::string name;  // for Known, the name to select
};

// Resolves a charset name as a message writes it (its letter case as it comes): every
// name the program resolves, us-ascii and ascii as UTF-8, AUTO as the detector. The
// input-only modes, and definition files that do not exist or do not load (malformed,
// longer than kMaxCharsetFileBytes), are Unknown: a mail never ends the run.
// One per conversion: a mailbox names the same few charsets again and again, and each
// unknown one would otherwise look for its definition file every time.
inline constexpr std::size_t kMaxCharsetFileBytes = std::size_t{8} << 20;
class CharsetResolver {
 public:
  Charset resolve(std::string_view name);

 private:
  std::vector<std::pair<std::string, Charset>> recent_;
};

// Decodes bytes in a charset to UTF-16 units, through one conversion context whose
// input is the bytes in memory. ISO-2022-JP over a Shift_JIS table reads the JIS rows
// 0x75-0x7E as the user-defined area F040-F4FC (as CP50221 does), and a pair without
// a Shift_JIS form as U+FFFD. A code that no table maps (U+FFFE from the decoder)
// becomes U+FFFD, and the decoder remembers it.
class TextDecoder {
 public:
  // The codes that decoded to nothing since the last take: the first, as its bytes
  // in hexadecimal ("0xEB59") or as U+FFFE, and how many there were.
  struct Unmapped {
    std::string first;
    unsigned long count = 0;
  };
  // Selects the encoding by name with a fresh shift state; a UTF-16 name without an
  // order reads it from a leading mark. False when the name selects no decoder (a
  // definition file that sets no family).
  bool select(const char* name);
  // Appends the units of the bytes, the shift state going on from the last call, and
  // gives the number of bytes decoded: all of them when final is set, else up to a
  // character that the end of the bytes cuts, as the decoder reads it.
  std::size_t decode(std::string_view bytes, std::vector<Unit>& out, bool final = true);
  EncodingKind kind() const { return context_.inputKind; }
  Unmapped takeUnmapped();

 private:
  const std::uint32_t* cp50221Units();
  // The code of the unit at index of the units that bytes, read from the mode, gave.
  std::string codeOfUnit(std::string_view bytes, JisMode mode, std::size_t index);
  ConversionContext context_;
  bool fromMark_ = false;  // the next bytes may start with a byte-order mark
  Unmapped unmapped_;
  // The units of every JIS pair for ISO-2022-JP over a Shift_JIS table, and that table.
  std::vector<std::uint32_t> cp50221Units_;
  TableRef cp50221Table_;
};

// Warns of the codes that a field or a part held that no table maps, once for all of
// them: "Warning: message N: PLACE: code C maps to no character, written as U+FFFD".
void warnUnmapped(unsigned long message, const std::string& place,
                  const TextDecoder::Unmapped& unmapped);

// What the AUTO detector makes of bytes: the name that reads them, whether they were
// all ASCII (so that nothing is decided yet), and whether the reading fits them.
struct Detected {
  const char* name;
  bool ascii;
  bool fits;
  const char* shownName;  // the detector's own name of the encoding, for messages
};
Detected detectCharset(std::string_view bytes, bool complete);

// One text part on its way out: its decoded bytes come in pieces, are read in the
// charset (or the detector's guess, made on the first bytes) and written through the
// run's encoder, its lines watched (TextLines, set up for the part by the caller).
class PartText {
 public:
  PartText(TextDecoder& decoder, TextLines& output, unsigned long message)
      : decoder_(decoder), output_(output), message_(message) {}
  void start(const Charset& charset);
  void feed(std::string_view bytes);
  // The bytes fed next begin a line that stands in the input as it is (a "From " line
  // of the body): it is written as it came when what came before it ends a line.
  void keepLine();
  void finish();

 private:
  void flush(bool final);
  void decide(bool final);
  void passAsciiBeforeEscape();
  TextDecoder& decoder_;
  TextLines& output_;
  unsigned long message_;
  Charset charset_;
  bool decided_ = false;
  std::size_t decidedAt_ = 0;  // in pending_, the byte where the detector decided
  std::string pending_;
  std::vector<Unit> units_;
};
