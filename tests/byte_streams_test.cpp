// The byte source (blocks from a stream, or memory) and the byte sink.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/byte_sink.h"
#include "core/byte_source.h"

namespace {

// Exercises the byte source and the byte sink directly, without running the program. Streams are
// temporary files, written and rewound, that the source takes over and closeOwnedFile releases;
// each source is reset before anything is attached. Reading gives values from 0 to 255 and then
// -1, and peeking shows at most 2048 unread bytes without using them up.
std::FILE* streamOf(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST(ByteSource, StreamBytesThenTheEndForGood) {
  ByteSource source;
  source.resetSource();
  // The literal is split because the A would otherwise be read as a further hex digit of \xff, and
  // the length 3 keeps the leading zero byte.
  std::FILE* f =
      streamOf(std::string("\x00\xff"
                           "A",
                           3));
  source.attachFile(f, true);
  EXPECT_EQ(source.nextByte(), 0x00);
  EXPECT_EQ(source.nextByte(), 0xFF);
  EXPECT_EQ(source.nextByte(), 'A');
  EXPECT_EQ(source.nextByte(), -1);
  // The end stays recorded in count, so a further read gives -1 again.
  EXPECT_EQ(source.count, -1);
  EXPECT_EQ(source.nextByte(), -1);
  source.closeOwnedFile();
}

TEST(ByteSource, WindowIsTheFirst2048BytesAndIsNotConsumed) {
  std::string input(5000, 'x');
  input[0] = 'a';
  input[2047] = 'b';
  input[2048] = 'c';
  ByteSource source;
  source.resetSource();
  std::FILE* f = streamOf(input);
  source.attachFile(f, true);
  auto window = source.peekBlock();
  ASSERT_EQ(window.size(), 2048u);
  EXPECT_EQ(window.front(), 'a');
  EXPECT_EQ(window.back(), 'b');
  EXPECT_EQ(source.nextByte(), 'a');  // the window is still read afterwards
  // Starts at 1 for the a already read above.
  std::size_t n = 1;
  while (source.nextByte() >= 0) ++n;
  EXPECT_EQ(n, input.size());
  EXPECT_TRUE(source.peekBlock().empty());
  source.closeOwnedFile();

  ByteSource shortSource;
  shortSource.resetSource();
  std::FILE* g = streamOf("abc");
  shortSource.attachFile(g, true);
  EXPECT_EQ(shortSource.peekBlock().size(), 3u);
  shortSource.closeOwnedFile();

  ByteSource empty;
  empty.resetSource();
  std::FILE* e = streamOf("");
  empty.attachFile(e, true);
  EXPECT_TRUE(empty.peekBlock().empty());
  EXPECT_EQ(empty.nextByte(), -1);
  empty.closeOwnedFile();
}

TEST(ByteSource, MemoryWindowIsTheUnreadRestUpTo2048Bytes) {
  const std::string bytes(3000, 'm');
  ByteSource source;
  source.resetSource();
  source.attachMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(source.peekBlock().size(), 2048u);
  // Leaves 3000 - 2000 = 1000 bytes, less than a full window.
  for (int i = 0; i < 2000; ++i) source.nextByte();
  EXPECT_EQ(source.peekBlock().size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(source.nextByte(), 'm');
  EXPECT_EQ(source.nextByte(), -1);
  EXPECT_TRUE(source.peekBlock().empty());
}

TEST(ByteSink, MemoryCapacityDoublesFrom16) {
  ByteSink sink;
  sink.collectInMemory(16);
  for (std::size_t n = 1; n <= 1000; ++n) {
    sink.put(static_cast<std::uint8_t>(n));
    // The smallest doubling of 16 that holds n: 16 bytes still fit in 16, the 17th needs 32, and
    // 1000 need 1024.
    std::size_t expected = 16;
    while (expected < n) expected *= 2;
    ASSERT_EQ(sink.length, n);
    ASSERT_EQ(sink.capacity, expected);
  }
  // The contents must survive every growth. Values wrap at 256, so index 255 holds 0.
  for (std::size_t i = 0; i < 1000; ++i)
    EXPECT_EQ(sink.data()[i], static_cast<std::uint8_t>(i + 1));
}

}  // namespace
