// Header fields of the MIME mode: encoded words (RFC 2047, B and Q in either case,
// an optional language after the charset) and RFC 2231 parameters decoded to UTF-16
// units, and what Content-Type and Content-Transfer-Encoding say about a part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/encoding_kind.h"
#include "mail/mime_text.h"

// What a part's header says about its body.
struct ContentInfo {
  std::string type;      // "text/plain", in lower case; empty without a Content-Type
  std::string boundary;  // of a multipart type, as written
  std::string charset;   // as written; empty when the type names none
  std::string encoding;  // the Content-Transfer-Encoding in lower case; empty without one
};

// Whether the field's name (before its colon, in any case) is the given one.
bool fieldNameIs(std::string_view field, std::string_view name);
// Reads the type, the boundary and the charset of a Content-Type field: of each
// parameter the first of its name, plain or in RFC 2231 pieces.
void readContentType(std::string_view field, ContentInfo& info);
// The Content-Type field with its charset parameter (the first, plain or in RFC 2231
// pieces) set to charset and any other dropped, or one added, after closing a quoted
// string or comment that the field leaves open.
std::string relabelled(std::string_view field, std::string_view charset);
// Reads the value of a Content-Transfer-Encoding field.
void readTransferEncoding(std::string_view field, ContentInfo& info);

// Decodes whole header fields. Plain text with 8-bit bytes or escape sequences is read
// in what the AUTO detector makes of the field, its shift state going on from one
// piece of it to the next; decoded text that would change the field's structure
// (a special character in an address, a quote in a quoted string) is quoted, and a
// line break decoded from a word becomes a space.
class HeaderDecoder {
 public:
  HeaderDecoder(TextDecoder& decoder, CharsetResolver& charsets, const unsigned long& message)
      : decoder_(decoder), charsets_(charsets), message_(message) {}
  // Whether the field needs decoding at all: it holds "=?", an 8-bit byte, an ESC, or
  // an RFC 2231 parameter of a Content-Type or Content-Disposition field.
  static bool needsDecoding(std::string_view field);
  // Appends the units of the decoded field, its line ends as they are.
  void decode(std::string_view field, std::vector<Unit>& out);
  // The codes that no table maps met by the decoders since the last call.
  TextDecoder::Unmapped takeUnmapped();

 private:
  enum class Kind { Unstructured, Address, Parameters };
  void decodeValue(std::string_view value, Kind kind, std::vector<Unit>& out);
  void decodeParameters(std::string_view value, std::vector<Unit>& out);
  void appendPlain(std::string_view bytes, std::vector<Unit>& out);

  TextDecoder& decoder_;  // for encoded words and parameters
  CharsetResolver& charsets_;
  const unsigned long& message_;
  TextDecoder plain_;      // for the field's own bytes, in the detector's reading
  bool plainRaw_ = false;  // the field holds bytes that are not ASCII
};
