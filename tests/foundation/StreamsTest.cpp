/*
 * Checks the memory streams at their edges: short reads, writes past the end, seeks before the
 * start and copies of a whole source.
 */
#include <gtest/gtest.h>

#include "foundation/Exceptions.h"
#include "foundation/Streams.h"

namespace {

TEST(MemoryStream, ReadWriteSeekAndShortReads) {
  TMemoryStream stream;
  const char text[] = "Tarvix";
  stream.WriteBuffer(text, 6);
  EXPECT_EQ(stream.Size(), 6);
  // Two back from the end of 6 is position 4, where "ix" starts.
  stream.Seek(-2, TSeekOrigin::End);
  char two[2];
  stream.ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "ix");
  char more;
  // At the end Read reports 0 bytes, while ReadBuffer, which must fill its buffer, throws.
  EXPECT_EQ(stream.Read(&more, 1), 0u);
  EXPECT_THROW(stream.ReadBuffer(&more, 1), EReadError);
  stream.SetPosition(10);  // writing past the end fills the gap with zeros
  stream.WriteBuffer("!", 1);
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Memory()[8], 0);
}

TEST(MemoryStream, ReadOnlySpanNeverReadsPastItsEnd) {
  const uint8_t bytes[] = {1, 2, 3};
  TReadOnlyMemoryStream stream(bytes);
  uint8_t out[8] = {};
  EXPECT_EQ(stream.Read(out, sizeof out), 3u);
  EXPECT_EQ(stream.Write(out, 1), 0u);
  // From position 3 this would land at -97; the position stops at 0.
  stream.Seek(-100, TSeekOrigin::Current);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(Streams, CopyFromCopiesWholeSourceWhenCountIsZero) {
  TMemoryStream source(std::vector<uint8_t>(200000, 0x5A));
  // The full 200000 bytes are expected despite this position, so a count of 0 copies from the
  // source's start.
  source.SetPosition(123);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 200000);
  EXPECT_EQ(target.Size(), 200000);
}

}  // namespace
