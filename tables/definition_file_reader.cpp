#include "tables/definition_file_reader.h"

#include "core/fatal.h"
#include "platform/platform.h"

namespace {
constexpr std::size_t kReadSize = 1 << 16;
}

DefinitionFileReader::DefinitionFileReader(std::string path) : path_(std::move(path)) {
  file_ = platform::openDefinitionFile(path_);
  if (file_ == nullptr) fatalSystemError(path_.c_str());
  buffer_ = std::make_unique<unsigned char[]>(kReadSize);
}

DefinitionFileReader::~DefinitionFileReader() { close(); }

void DefinitionFileReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

int DefinitionFileReader::rawByte() {
  if (bufferPos_ == bufferUsed_) {
    if (ended_ || file_ == nullptr) return -1;
    bufferUsed_ = std::fread(buffer_.get(), 1, kReadSize, file_);
    bufferPos_ = 0;
    if (std::ferror(file_)) fatalSystemError(path_.c_str());
    if (bufferUsed_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  return buffer_[bufferPos_++];
}

int DefinitionFileReader::nextChar() {
  if (ended_) return -1;
  int c = rawByte();
  if (c == 0x1A) {
    ended_ = true;
    return -1;
  }
  if (c == '\r') {
    const int next = rawByte();
    if (next == '\n') return '\n';
    if (next >= 0) --bufferPos_;  // a lone CR stays; the byte after it is read next
  }
  return c;
}

const char* DefinitionFileReader::nextPiece() {
  std::size_t n = 0;
  while (n < kPieceSize) {
    const int c = nextChar();
    if (c < 0) break;
    piece_[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  piece_[n] = '\0';
  return piece_;
}
