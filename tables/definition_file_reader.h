// Reads a definition file the way a text-mode stream read with a 256-byte line
// buffer would on every system: CR LF reads as LF, a byte 0x1A ends the file, and
// a line of more than 255 bytes arrives in pieces of at most 255 bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

class DefinitionFileReader {
 public:
  static constexpr std::size_t kPieceSize = 255;

  // Opens the file; a file that cannot be opened ends the run with perror(path), and
  // one that is not a regular file with "<path>: not a regular file". A path that
  // definitionFilePath gave for a text in memory reads that text. With maxBytes other
  // than 0, a file longer than that ends the run once that much has been read.
  explicit DefinitionFileReader(std::string path, std::size_t maxBytes = 0);
  ~DefinitionFileReader();
  DefinitionFileReader(const DefinitionFileReader&) = delete;
  DefinitionFileReader& operator=(const DefinitionFileReader&) = delete;

  // The next piece as a NUL-terminated string (the piece stops at its first NUL, as
  // a C string does), or nullptr at the end. A read error ends the run with
  // perror(path): a truncated table is never used.
  const char* nextPiece();
  // The same piece as a view into the reader's buffer (not NUL-terminated, but a NUL
  // follows the buffered data; valid until the next call); false at the end.
  bool nextView(const char*& begin, std::size_t& length);
  // The unread text, which a NUL follows: at least a piece and the byte after it
  // unless the file ends first. Its length, 0 at the end; valid until the next call.
  std::size_t peekText(const char*& text) {
    if (bufferUsed_ - bufferPos_ < kPieceSize + 1 && !ended_) fill();
    text = reinterpret_cast<const char*>(buffer_.get() + bufferPos_);
    return bufferUsed_ - bufferPos_;
  }
  // Takes the first n bytes of that text as read: a whole line of at most a piece.
  void skip(std::size_t n) { bufferPos_ += n; }

  void close();
  const std::string& path() const { return path_; }

 private:
  void fill();

  std::string path_;
  std::FILE* file_ = nullptr;
  const std::string* text_ = nullptr;  // a text given in memory, read instead of a file
  std::size_t textPosition_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t bufferUsed_ = 0;
  std::size_t bufferPos_ = 0;
  std::size_t maxBytes_;
  std::size_t readBytes_ = 0;
  bool ended_ = false;   // the file has no more bytes, or a 0x1A was met
  bool heldCr_ = false;  // the last chunk ended with a CR whose LF may follow
  char piece_[kPieceSize + 1] = {};
};
