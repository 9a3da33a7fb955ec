// Text in a mail charset turned into UTF-16 units: which charsets the program reads,
// a decoder for bytes in memory, and the streaming conversion of a whole text part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding_kind.h"
#include "core/conversion_context.h"

class MimeOutput;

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
// input-only modes and definition files that do not exist are Unknown.
Charset resolveCharset(std::string_view name);

// Decodes bytes in a charset to UTF-16 units, through one conversion context whose
// input is the bytes in memory.
class TextDecoder {
 public:
  // Selects the encoding by name with a fresh shift state; a UTF-16 name without an
  // order reads it from a leading mark. False when the name selects no decoder (a
  // definition file that sets no family).
  bool select(const char* name);
  // Appends the units of the bytes, the shift state going on from the last call.
  void decode(std::string_view bytes, std::vector<Unit>& out);
  EncodingKind kind() const { return context_.inputKind; }

 private:
  void decodeRun(std::string_view bytes, std::vector<Unit>& out);
  void decodeJisPairs(std::string_view bytes, std::vector<Unit>& out);
  ConversionContext context_;
  bool fromMark_ = false;  // the next bytes may start with a byte-order mark
};

// What the AUTO detector makes of bytes: the name that reads them, whether they were
// all ASCII (so that nothing is decided yet), and whether the reading fits them.
struct Detected {
  const char* name;
  bool ascii;
  bool fits;
  const char* shownName;  // the detector's own name of the encoding, for messages
};
Detected detectCharset(std::string_view bytes, bool complete);

// The length of the longest start of the bytes that ends between two characters of
// the kind, so that the rest can wait for the bytes that complete it; all of them
// when the end is final.
std::size_t completeCharacters(EncodingKind kind, std::string_view bytes);

// One text part on its way out: its decoded bytes come in pieces, are read in the
// charset (or the detector's guess, made on the first bytes) and written through the
// run's encoder.
class PartText {
 public:
  PartText(TextDecoder& decoder, MimeOutput& output, unsigned long message)
      : decoder_(decoder), output_(output), message_(message) {}
  void start(const Charset& charset);
  void feed(std::string_view bytes);
  void finish();

 private:
  void flush(bool final);
  void decide(bool final);
  TextDecoder& decoder_;
  MimeOutput& output_;
  unsigned long message_;
  Charset charset_;
  bool decided_ = false;
  std::string pending_;
  std::vector<Unit> units_;
};
