// The MIME input mode: a mailbox (or one message) decoded to readable text in the
// output encoding. Messages are split at "From " lines, each MIME structure is walked
// line by line (multipart bodies by their boundaries, message/rfc822 parts as nested
// messages), header fields are decoded, and text parts are decoded from their
// transfer encoding and converted from their charset; everything else passes through
// byte for byte. Memory is bounded by the held header and a few pieces of a line.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "core/conversion_context.h"
#include "core/input_modes.h"
#include "mail/mail_drivers.h"
#include "mail/mime_carrier.h"
#include "mail/mime_header.h"
#include "mail/mime_io.h"
#include "mail/mime_text.h"
#include "mail/mime_transfer.h"

namespace {

// The longest piece of a body line held at once, the longest header field decoded
// (longer ones pass through as they are), the most of a header section held before
// its fields are written as they come, and the deepest nesting of parts walked.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr std::size_t kFieldBytes = std::size_t{1} << 20;
constexpr std::size_t kHeaderBytes = std::size_t{1} << 20;
constexpr int kMaxDepth = 64;
// The most fields of a header section held, so that one of many short fields is
// bounded as one of few long ones (each held field costs some 64 bytes beside its own).
constexpr std::size_t kHeldFields = 16384;
// The longest boundary walked: a boundary line longer than a line may be (998 bytes)
// is not one, and open boundaries are held for every level.
constexpr std::size_t kMaxBoundary = 994;
// The bytes of a long field that its warning shows.
constexpr std::size_t kShownBytes = 60;

// What ends a run of body lines: a boundary line of one of the open multiparts (by
// its level), its closing form, the "From " line of the next message, or the input's end.
struct Terminator {
  enum class Kind { Boundary, Close, Message, End };
  Kind kind = Kind::End;
  std::size_t level = 0;
};

// The MIME name of the output encoding, for the charset parameter of converted parts.
const char* mimeCharsetName(EncodingKind kind) {
  static constexpr std::pair<EncodingKind, const char*> kNames[] = {
      {EncodingKind::Utf8, "UTF-8"},
      {EncodingKind::Utf16Be, "UTF-16BE"},
      {EncodingKind::Utf16Le, "UTF-16LE"},
      {EncodingKind::ShiftJis, "Shift_JIS"},
      {EncodingKind::Iso2022Jp, "ISO-2022-JP"},
      {EncodingKind::EucJp, "EUC-JP"},
  };
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "UTF-8";
}

// A field's name, then its colon, with white space between them allowed as the
// obsolete syntax allows it ("Message-ID : <a@b>").
bool isFieldStart(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] > 0x20 && line[i] < 0x7F && line[i] != ':') ++i;
  while (i > 0 && i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ':';
}

bool isContinuation(const LinePiece& piece) {
  return piece.startsLine && !piece.bytes.empty() &&
         (piece.bytes[0] == ' ' || piece.bytes[0] == '\t');
}

std::string_view lineEndOf(std::string_view text) {
  if (text.ends_with("\r\n")) return "\r\n";
  if (text.ends_with('\n')) return "\n";
  return {};
}

// A header section as it is read: the fields held until its end (or until it grows
// too long, after which each field is written as it is complete), and what its
// Content-Type and Content-Transfer-Encoding say.
struct Header {
  std::vector<std::string> fields;
  std::size_t heldBytes = 0;
  bool streamed = false;  // fields were written before the end: nothing can be changed
  std::string blank;      // the blank line that ended it, if one did
  std::string lineEnd;    // the line end of its fields
  ContentInfo info;
  bool haveType = false;
  bool haveEncoding = false;
  bool haveFrom = false;
  Carrier carrier = Carrier::None;  // whose phone the From address is at
  std::size_t typeField = 0;        // indices into fields, while nothing was streamed
  std::size_t encodingField = 0;
  // The first line that is neither a field nor a continuation, kept among the fields;
  // fields added to the header go before it, where every reader finds them.
  std::size_t firstStray = std::string::npos;
};

class MimeWalker {
 public:
  explicit MimeWalker(ConversionContext& context)
      : output_(context),
        reader_(context.source),
        headers_(headerText_, charsets_, message_),
        outputCharset_(mimeCharsetName(context.outputKind)) {}

  void run();

 private:
  std::optional<Terminator> terminatorOf(const LinePiece& piece) const;
  std::optional<Terminator> readHeader(Header& header);
  void completeField(Header& header, std::string& field);
  void passLongField(Header& header, std::string& field);
  void flushHeld(Header& header);
  void writeField(std::string_view field, const char* newCharset);
  void writeRawField(std::string_view field);
  // Writes the held fields (changed for a converted part) and lets them go, so that
  // nested parts do not hold their parents' headers.
  void writeHeader(Header& header, bool converted);
  Terminator entity(int depth, bool digest);
  Terminator multipart(int depth, const Header& header);
  Terminator passLines();
  Terminator convertText(const ContentInfo& info);
  // The part being read, for warnings: "part 1.2" within multiparts, else "the body".
  std::string place() const;

  MimeOutput output_;
  LineReader reader_;
  TextDecoder headerText_;
  TextDecoder partText_;
  CharsetResolver charsets_;
  unsigned long message_ = 0;
  HeaderDecoder headers_;
  const char* outputCharset_;
  bool mbox_ = false;
  bool warnedDepth_ = false;
  std::vector<std::string> boundaries_;
  // The starts of lines that decoded text must not begin: "From " in an mbox, and "--"
  // and each open boundary up to its first byte outside ASCII (which the output may
  // write otherwise than the input).
  std::vector<std::string> lineStarts_;
  TextLines partLines_{output_};
  std::vector<unsigned> partNumbers_;  // of each open multipart, the part being read
  std::vector<Unit> units_;
  Carrier carrier_ = Carrier::None;  // of the message being read
};

std::string MimeWalker::place() const {
  if (partNumbers_.empty()) return "the body";
  std::string place = "part ";
  for (std::size_t i = 0; i < partNumbers_.size(); ++i) {
    if (i > 0) place += '.';
    place += std::to_string(partNumbers_[i]);
  }
  return place;
}

std::optional<Terminator> MimeWalker::terminatorOf(const LinePiece& piece) const {
  if (!piece.startsLine) return std::nullopt;
  const std::string& bytes = piece.bytes;
  if (mbox_ && reader_.afterBlankLine() && bytes.starts_with("From "))
    return Terminator{Terminator::Kind::Message, 0};
  if (boundaries_.empty() || !bytes.starts_with("--")) return std::nullopt;
  std::string_view text = piece.text();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  text.remove_prefix(2);
  for (std::size_t level = boundaries_.size(); level-- > 0;) {
    const std::string& b = boundaries_[level];
    if (!text.starts_with(b)) continue;
    const std::string_view rest = text.substr(b.size());
    if (rest.empty()) return Terminator{Terminator::Kind::Boundary, level};
    if (rest == "--") return Terminator{Terminator::Kind::Close, level};
  }
  return std::nullopt;
}

namespace {
bool plainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Whether the decoded units of a field keep it one field that ends as it did and, for a
// Content-Type field, read as the same type, boundary and charset as its bytes: the structure read
// from the bytes by every run over them. Units outside ASCII are compared as a byte that ASCII
// never is, and a value that holds other bytes than printable ASCII is not decoded at all.
bool sameStructure(std::string_view field, const std::vector<Unit>& units) {
  std::string narrow(units.size(), '\x80');
  for (std::size_t i = 0; i < units.size(); ++i)
    if (units[i] < 0x80) narrow[i] = static_cast<char>(units[i]);
  // Folds may go (adjacent words are joined), but no line may begin that is not a
  // continuation, and the field ends as it did.
  if (lineEndOf(field) != lineEndOf(narrow)) return false;
  for (std::size_t i = 0; i + 1 < narrow.size(); ++i)
    if (narrow[i] == '\n' && narrow[i + 1] != ' ' && narrow[i + 1] != '\t') return false;
  if (!fieldNameIs(field, "content-type")) return true;
  ContentInfo before;
  readContentType(field, before);
  if (!plainAscii(before.type) || !plainAscii(before.boundary) || !plainAscii(before.charset))
    return false;
  if (!fieldNameIs(narrow, "content-type")) return false;
  ContentInfo after;
  readContentType(narrow, after);
  return before.type == after.type && before.boundary == after.boundary &&
         before.charset == after.charset;
}
}  // namespace

// A field written as it came: in UTF-8 output, its bytes of U+FFFE become U+FFFD, as
// decoded text does.
void MimeWalker::writeRawField(std::string_view field) {
  constexpr std::string_view kFffe = "\xEF\xBF\xBE";
  if (output_.context().outputKind != EncodingKind::Utf8 ||
      field.find(kFffe) == std::string_view::npos) {
    output_.raw(field);
    return;
  }
  std::string bytes(field);
  TextDecoder::Unmapped unmapped{"U+FFFE", 0};
  for (std::size_t at = bytes.find(kFffe); at != std::string::npos; at = bytes.find(kFffe, at)) {
    bytes[at + 2] = '\xBD';
    ++unmapped.count;
  }
  output_.raw(bytes);
  const std::string_view name = field.substr(0, std::min(field.find(':'), kShownBytes));
  warnUnmapped(message_, "field " + shownText(name), unmapped);
}

// Whether the field begins with a name (or, for a line that is no field, a first
// line) of printable ASCII, which decoding keeps as it is: otherwise decoding might
// make a blank line, a continuation or another field of it.
bool decodableStart(std::string_view field) {
  std::string_view first = field.substr(0, field.find('\n'));
  first = first.substr(0, first.find(':'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return plainAscii(first);
}

void MimeWalker::writeField(std::string_view field, const char* newCharset) {
  std::string relabel;
  if (newCharset != nullptr) {
    relabel = relabelled(field, newCharset);
    field = relabel;
  }
  if (!HeaderDecoder::needsDecoding(field)) {
    output_.raw(field);
    return;
  }
  // The transfer encoding is read from the bytes by the next reader as by this one.
  if (fieldNameIs(field, "content-transfer-encoding") || !decodableStart(field)) {
    writeRawField(field);
    return;
  }
  units_.clear();
  headers_.decode(field, units_);
  if (!sameStructure(field, units_)) {
    headers_.takeUnmapped();
    const std::string_view name = field.substr(0, std::min(field.find(':'), kShownBytes));
    warn(
        "Warning: message %lu: header field written as it came, since decoded it would read "
        "otherwise as a part's structure: %s\n",
        message_, shownText(name).c_str());
    writeRawField(field);
    return;
  }
  output_.units(units_.data(), units_.size());
  output_.endUnits();
  const TextDecoder::Unmapped unmapped = headers_.takeUnmapped();
  if (unmapped.count > 0) {
    const std::string_view name = field.substr(0, std::min(field.find(':'), kShownBytes));
    warnUnmapped(message_, "field " + shownText(name), unmapped);
  }
}

void MimeWalker::flushHeld(Header& header) {
  for (const std::string& field : header.fields) writeField(field, nullptr);
  header.fields.clear();
  header.heldBytes = 0;
  header.streamed = true;
}

void MimeWalker::completeField(Header& header, std::string& field) {
  if (field.empty()) return;
  const bool held = !header.streamed && header.heldBytes + field.size() <= kHeaderBytes &&
                    header.fields.size() < kHeldFields;
  // A stray line (one that begins with a CR, say) is no field, whatever its words, so
  // the next reader finds the same label as this one.
  const bool isField = isFieldStart(field);
  if (!header.haveType && isField && fieldNameIs(field, "content-type")) {
    readContentType(field, header.info);
    header.haveType = true;
    header.typeField = header.fields.size();
  }
  if (!header.haveEncoding && isField && fieldNameIs(field, "content-transfer-encoding")) {
    readTransferEncoding(field, header.info);
    header.haveEncoding = true;
    header.encodingField = header.fields.size();
  }
  if (!header.haveFrom && fieldNameIs(field, "from")) {
    header.carrier = carrierOfFrom(field);
    header.haveFrom = true;
  }
  if (header.lineEnd.empty()) header.lineEnd = lineEndOf(field);
  if (held) {
    header.heldBytes += field.size();
    header.fields.push_back(std::move(field));
  } else {
    if (!header.streamed) flushHeld(header);
    writeField(field, nullptr);
  }
  field.clear();
}

// A field that grows past kFieldBytes: the fields before it are written, then it
// passes through as it is read.
void MimeWalker::passLongField(Header& header, std::string& field) {
  std::string start = field.substr(0, kShownBytes);
  start += reader_.current().bytes.substr(0, kShownBytes - start.size());
  warn("Warning: message %lu: header field longer than 1 MiB passed through undecoded: %s\n",
       message_, shownText(start).c_str());
  if (!header.haveType && fieldNameIs(start, "content-type")) {
    header.haveType = true;  // unreadable: the part passes through
    header.info.type = "application/octet-stream";
  }
  flushHeld(header);
  output_.raw(field);
  field.clear();
  for (;;) {
    output_.raw(reader_.current().bytes);
    reader_.take();
    if (!reader_.peek(kPieceBytes)) return;
    const LinePiece& next = reader_.current();
    if (next.startsLine && !isContinuation(next)) return;
  }
}

std::optional<Terminator> MimeWalker::readHeader(Header& header) {
  std::string field;
  for (;;) {
    if (!reader_.peek(kFieldBytes + 1)) {
      completeField(header, field);
      return Terminator{Terminator::Kind::End, 0};
    }
    const LinePiece& piece = reader_.current();
    if (const std::optional<Terminator> t = terminatorOf(piece)) {
      completeField(header, field);
      return t;
    }
    if (piece.isBlank()) {
      completeField(header, field);
      header.blank = piece.bytes;
      if (header.lineEnd.empty()) header.lineEnd = piece.lineEnd();
      reader_.take();
      return std::nullopt;
    }
    const bool continues = isContinuation(piece) && !field.empty();
    if (!continues) {
      completeField(header, field);
      // A line that is neither a field nor a continuation is kept in the header: only
      // a blank line ends it.
      if (!isFieldStart(piece.bytes) && !isContinuation(piece) &&
          header.firstStray == std::string::npos) {
        warn("Warning: message %lu: a header line that is not a field is kept in the header: %s\n",
             message_, shownText(piece.text().substr(0, kShownBytes)).c_str());
        header.firstStray = header.fields.size();
      }
    }
    if (field.size() + piece.bytes.size() > kFieldBytes || !piece.endsLine) {
      passLongField(header, field);
      continue;
    }
    field += piece.bytes;
    reader_.take();
  }
}

void MimeWalker::writeHeader(Header& header, bool converted) {
  const std::string lineEnd = header.lineEnd.empty() ? "\n" : header.lineEnd;
  const std::string encodingField =
      "Content-Transfer-Encoding: " +
      std::string(output_.context().outputKind == EncodingKind::Utf16Be ||
                          output_.context().outputKind == EncodingKind::Utf16Le
                      ? "binary"
                      : "8bit") +
      lineEnd;
  // A field added after a line that ends the input without a line end (a field, or
  // the "From " line or boundary line before the header) begins a line of its own.
  bool lineOpen = output_.trailingLineEnds() == 0;
  const auto endOpenLine = [&] {
    if (lineOpen) output_.raw(lineEnd);
    lineOpen = false;
  };
  const auto addFields = [&] {
    endOpenLine();
    output_.raw("Content-Type: text/plain; charset=");
    output_.raw(outputCharset_);
    output_.raw(lineEnd);
    if (!header.haveEncoding) output_.raw(encodingField);
  };
  const bool add = converted && !header.haveType;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string& field = header.fields[i];
    if (add && i == header.firstStray) addFields();
    lineOpen = !field.ends_with('\n');
    if (converted && header.haveType && i == header.typeField) {
      writeField(field, outputCharset_);
      if (!header.haveEncoding) {
        endOpenLine();
        output_.raw(encodingField);
      }
      continue;
    }
    if (converted && header.haveEncoding && i == header.encodingField) {
      const std::string_view name = std::string_view(field).substr(0, field.find(':'));
      output_.raw(name);
      output_.raw(encodingField.substr(encodingField.find(':')));
      continue;
    }
    writeField(field, nullptr);
  }
  if (add && header.firstStray >= header.fields.size()) addFields();
  output_.raw(header.blank);
  std::vector<std::string>().swap(header.fields);
}

Terminator MimeWalker::entity(int depth, bool digest) {
  Header header;
  const std::optional<Terminator> early = readHeader(header);
  // A message's From decides whose pictograms its text parts hold, until it ends.
  struct CarrierScope {
    Carrier& carrier;
    Carrier outer;
    ~CarrierScope() { carrier = outer; }
  } scope{carrier_, header.haveFrom ? std::exchange(carrier_, header.carrier) : carrier_};
  const ContentInfo& info = header.info;
  const std::string type = header.haveType ? info.type : (digest ? "message/rfc822" : "text/plain");
  const std::string& encoding = info.encoding;
  const bool identity =
      encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary";
  const bool text = type.starts_with("text/") &&
                    (identity || encoding == "base64" || encoding == "quoted-printable");
  if (early) {
    // The header ended at a boundary or the input's end: a part without a body. A text
    // part still says what an empty one would be, unless the input ends before its
    // header begins (right after a "From " or boundary line).
    const bool nothing = early->kind == Terminator::Kind::End && header.fields.empty();
    writeHeader(header, text && !header.streamed && !nothing);
    return *early;
  }
  const bool nested =
      type.starts_with("multipart/") || type == "message/rfc822" || type == "message/global";
  if (nested && depth >= kMaxDepth) {
    if (!warnedDepth_)
      warn("Warning: message %lu: parts nested more than 64 deep pass through unconverted\n",
           message_);
    warnedDepth_ = true;
  } else if (type.starts_with("multipart/") && info.boundary.size() > kMaxBoundary) {
    warn(
        "Warning: message %lu: a multipart boundary is longer than 994 bytes, the multipart "
        "passes through unconverted\n",
        message_);
  } else if (type.starts_with("multipart/") && !info.boundary.empty()) {
    writeHeader(header, false);
    return multipart(depth, header);
  } else if ((type == "message/rfc822" || type == "message/global") && identity) {
    writeHeader(header, false);
    return entity(depth + 1, false);
  } else if (text && header.streamed) {
    warn(
        "Warning: message %lu: header section longer than 1 MiB, the part passes through "
        "unconverted\n",
        message_);
  } else if (text) {
    writeHeader(header, true);
    return convertText(info);
  }
  writeHeader(header, false);
  return passLines();
}

Terminator MimeWalker::multipart(int depth, const Header& header) {
  const bool digest = header.info.type == "multipart/digest";
  boundaries_.push_back(header.info.boundary);
  const std::string& b = header.info.boundary;
  lineStarts_.push_back("--" + std::string(b.begin(), std::find_if(b.begin(), b.end(), [](char c) {
                                             return (c & 0x80) != 0;
                                           })));
  partNumbers_.push_back(0);
  const std::size_t level = boundaries_.size() - 1;
  Terminator t = passLines();  // the preamble
  while (t.kind == Terminator::Kind::Boundary && t.level == level) {
    output_.raw(reader_.current().bytes);
    reader_.take();
    ++partNumbers_.back();
    t = entity(depth + 1, digest);
  }
  boundaries_.pop_back();
  lineStarts_.pop_back();
  partNumbers_.pop_back();
  if (t.kind == Terminator::Kind::Close && t.level == level) {
    output_.raw(reader_.current().bytes);
    reader_.take();
    return passLines();  // the epilogue
  }
  return t;  // an enclosing boundary or the message's end: the multipart ends unclosed
}

Terminator MimeWalker::passLines() {
  for (;;) {
    if (!reader_.peek(kPieceBytes)) return {};
    if (const std::optional<Terminator> t = terminatorOf(reader_.current())) return *t;
    output_.raw(reader_.current().bytes);
    reader_.take();
  }
}

Terminator MimeWalker::convertText(const ContentInfo& info) {
  Charset charset;
  if (!info.charset.empty()) {
    charset = charsets_.resolve(info.charset);
    if (charset.status == Charset::Status::Unknown || charset.status == Charset::Status::Refused) {
      warn("Warning: message %lu: charset %s is unknown, the part is read by AUTO\n", message_,
           shownText(info.charset.substr(0, 100)).c_str());
      charset = {};
    }
    routeCarrierCharset(carrier_, charset, charsets_);
  }
  // Decoded text must not begin a message or end a part: such lines are escaped.
  partLines_.escapeLinesStarting(lineStarts_);
  PartText text(partText_, partLines_, message_);
  text.start(charset);
  enum class Transfer { Identity, Base64, QuotedPrintable };
  const Transfer transfer = info.encoding == "base64"             ? Transfer::Base64
                            : info.encoding == "quoted-printable" ? Transfer::QuotedPrintable
                                                                  : Transfer::Identity;
  Base64Stream base64;
  QuotedPrintableStream quoted;
  std::string decoded;
  const auto feedText = [&](std::string_view bytes) {
    if (transfer == Transfer::Identity) {
      text.feed(bytes);
      return;
    }
    decoded.clear();
    if (transfer == Transfer::Base64)
      base64.feed(bytes, decoded);
    else
      quoted.feed(bytes, decoded);
    text.feed(decoded);
  };
  const auto feedLineEnd = [&](std::string_view lineEnd) {
    if (transfer == Transfer::Identity) {
      text.feed(lineEnd);
    } else if (transfer == Transfer::QuotedPrintable) {
      decoded.clear();
      quoted.endLine(lineEnd, decoded);
      text.feed(decoded);
    }
  };
  // The line end of the last line is held: before a boundary it belongs to the
  // boundary, not to the text.
  std::string heldEnd;
  Terminator t;
  for (;;) {
    if (!reader_.peek(kPieceBytes)) break;
    const LinePiece& piece = reader_.current();
    if (const std::optional<Terminator> found = terminatorOf(piece)) {
      t = *found;
      break;
    }
    feedLineEnd(heldEnd);
    heldEnd.clear();
    // A "From " line that the input holds as it is (not after a blank line) stays: a
    // reader of the input that starts a message there finds it in the output too.
    if (mbox_ && transfer != Transfer::Base64 && piece.startsLine &&
        piece.bytes.starts_with("From "))
      text.keepLine();
    if (piece.endsLine) {
      feedText(piece.text());
      heldEnd = piece.lineEnd();
    } else {
      feedText(piece.bytes);
    }
    reader_.take();
  }
  const bool boundary = t.kind == Terminator::Kind::Boundary || t.kind == Terminator::Kind::Close;
  if (!boundary) {
    feedLineEnd(heldEnd);
    heldEnd.clear();
  }
  decoded.clear();
  if (transfer == Transfer::Base64) base64.finish(decoded);
  if (transfer == Transfer::QuotedPrintable) quoted.finish(decoded);
  text.feed(decoded);
  if (base64.skippedInvalid())
    warn("Warning: message %lu: characters outside base64 skipped in a part\n", message_);
  if (base64.endedInSpareLetter())
    warn("Warning: message %lu: the base64 of a part ends in a spare letter, which is dropped\n",
         message_);
  text.finish();
  const TextDecoder::Unmapped unmapped = partText_.takeUnmapped();
  if (unmapped.count > 0) warnUnmapped(message_, place(), unmapped);
  output_.raw(heldEnd);
  return t;
}

void MimeWalker::run() {
  if (!reader_.peek(kFieldBytes + 1)) return;  // as a header line is read
  mbox_ = reader_.current().bytes.starts_with("From ");
  if (mbox_) lineStarts_.emplace_back("From ");
  for (;;) {
    ++message_;
    if (mbox_) {  // the "From " line, in as many pieces as it takes
      for (;;) {
        const bool ends = reader_.current().endsLine;
        output_.raw(reader_.current().bytes);
        reader_.take();
        if (ends || !reader_.peek(kPieceBytes)) break;
      }
    }
    const Terminator t = entity(0, false);
    if (t.kind != Terminator::Kind::Message) return;
    // Messages stay apart: a blank line before the next "From " line.
    std::string lineEnd(reader_.current().lineEnd());
    if (lineEnd.empty()) lineEnd.push_back('\n');
    while (output_.trailingLineEnds() < 2) output_.raw(lineEnd);
  }
}

}  // namespace

void convertMime(ConversionContext& context) {
  // UTF-16 output starts with its mark; UTF-8-BOM output does not, since a mailbox
  // that begins with EF BB BF no longer begins with its first "From " line.
  if (context.outputKind != EncodingKind::Utf8) context.writeByteOrderMark();
  context.suppressLeadingBom = false;
  MimeWalker walker(context);
  walker.run();
}
