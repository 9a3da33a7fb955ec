#include "tables/definition_file_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/fatal.h"
#include "platform/platform.h"
#include "tables/definition_source.h"

// The file is read in large chunks. Each chunk is translated in place as it arrives
// (CR LF to LF, the end at the first 0x1A), so pieces are cut from plain text.
namespace {
constexpr std::size_t kChunkSize = 1 << 14;  // small: every page of it is faulted in
}

DefinitionFileReader::DefinitionFileReader(std::string path, std::size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {
  buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kChunkSize + kPieceSize + 3);
  // A text given in memory (definitionFilePath names it so) is read like a file.
  constexpr std::string_view kPrefix = yomel::kMemoryTextPrefix;
  if (const yomel::DefinitionSource* source = yomel::definitionSource();
      source != nullptr && path_.starts_with(kPrefix) && path_.ends_with(".txt")) {
    text_ = source->text(
        std::string_view(path_).substr(kPrefix.size(), path_.size() - kPrefix.size() - 4));
    if (text_ != nullptr) return;
  }
  bool notRegularFile = false;
  file_ = platform::openDefinitionFile(path_, notRegularFile);
  if (notRegularFile)
    yomel::fatalProblem(yomel::Problem::Unreadable, "%s: not a regular file\n",
                        shownText(path_).c_str());
  if (file_ == nullptr) fatalSystemError(path_.c_str());
}

DefinitionFileReader::~DefinitionFileReader() { close(); }

void DefinitionFileReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// Moves the unread text to the front and appends the next translated chunk.
void DefinitionFileReader::fill() {
  const std::size_t rest = bufferUsed_ - bufferPos_;
  std::memmove(buffer_.get(), buffer_.get() + bufferPos_, rest);
  bufferPos_ = 0;
  bufferUsed_ = rest;
  if (ended_ || (file_ == nullptr && text_ == nullptr)) return;
  unsigned char* chunk = buffer_.get() + bufferUsed_;
  std::size_t held = 0;
  if (heldCr_) {  // a CR at the end of the last chunk: its LF may come now
    *chunk = '\r';
    held = 1;
    heldCr_ = false;
  }
  std::size_t n = 0;
  bool atEnd = false;
  if (text_ != nullptr) {
    n = std::min(kChunkSize, text_->size() - textPosition_);
    std::memcpy(chunk + held, text_->data() + textPosition_, n);
    textPosition_ += n;
    atEnd = textPosition_ == text_->size();
  } else {
    n = std::fread(chunk + held, 1, kChunkSize, file_);
    if (std::ferror(file_)) fatalSystemError(path_.c_str());
    atEnd = std::feof(file_) != 0;
  }
  readBytes_ += n;
  if (maxBytes_ != 0 && readBytes_ > maxBytes_)
    fatal("%s: longer than %zu bytes\n", shownText(path_).c_str(), maxBytes_);
  std::size_t raw = held + n;
  // A CR is held back only while more bytes may follow: one that ends the file is
  // kept, as text mode keeps a CR without a LF, and stays part of its line.
  if (n == 0 || atEnd) ended_ = true;
  if (const void* eof = std::memchr(chunk, 0x1A, raw)) {
    raw = static_cast<std::size_t>(static_cast<const unsigned char*>(eof) - chunk);
    ended_ = true;
  }
  if (!ended_ && raw > 0 && chunk[raw - 1] == '\r') {
    heldCr_ = true;
    --raw;
  }
  // CR LF reads as LF; the bytes before the first CR stay where they are.
  const void* firstCr = std::memchr(chunk, '\r', raw);
  std::size_t out = raw;
  if (firstCr != nullptr) {
    out = static_cast<std::size_t>(static_cast<const unsigned char*>(firstCr) - chunk);
    for (std::size_t i = out; i < raw; ++i) {
      if (chunk[i] == '\r' && i + 1 < raw && chunk[i + 1] == '\n') continue;
      chunk[out++] = chunk[i];
    }
  }
  bufferUsed_ += out;
  buffer_[bufferUsed_] = 0;  // scans of a line may run on up to here
}

bool DefinitionFileReader::nextView(const char*& begin, std::size_t& length) {
  const char* text = nullptr;
  const std::size_t available = peekText(text);
  if (available == 0) return false;
  const auto* start = reinterpret_cast<const unsigned char*>(text);
  const std::size_t limit = available < kPieceSize ? available : kPieceSize;
  const void* lf = std::memchr(start, '\n', limit);
  length = lf != nullptr
               ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - start) + 1
               : limit;
  begin = reinterpret_cast<const char*>(start);
  bufferPos_ += length;
  return true;
}

const char* DefinitionFileReader::nextPiece() {
  const char* begin = nullptr;
  std::size_t length = 0;
  if (!nextView(begin, length)) return nullptr;
  std::memcpy(piece_, begin, length);
  piece_[length] = '\0';
  return piece_;
}
