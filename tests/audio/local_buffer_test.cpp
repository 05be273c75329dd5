/*
 * Checks TLocalBuffer, whose used bytes sit at the front with free space after them: growing and
 * reserving capacity, writing, consuming from the front, appending another buffer, and reading
 * from a stream. Each test drives one buffer through a fixed order of calls, checking the contents
 * after each step.
 */
#include "audio/local_buffer.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/stream.h"

namespace kel {
namespace {

// Copies only the used bytes, so each check ignores free capacity.
std::vector<uint8_t> Bytes(const TLocalBuffer &b) { return {b.Data(), b.Data() + b.Used()}; }

TEST(LocalBuffer, GrowReserveWriteAndConsume) {
  TLocalBuffer b;
  EXPECT_EQ(b.Capacity(), 0u);
  b.Grow(4);
  EXPECT_EQ(b.Capacity(), 4u);
  b.Write("abc", 3);
  b.Reserve(1); // one byte is free already
  EXPECT_EQ(b.Capacity(), 4u);
  b.Reserve(5); // grows by what is missing
  EXPECT_EQ(b.Capacity(), 8u);
  EXPECT_EQ(b.FreeSpace(), 5u);
  b.Write("defgh", 5);
  b.Consume(2);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'c', 'd', 'e', 'f', 'g', 'h'}));
  // Consuming more than is used empties the buffer instead of failing.
  b.Consume(100);
  EXPECT_TRUE(b.Empty());
  b.Fill(128, 3);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{128, 128, 128}));
  EXPECT_THROW(b.Commit(b.FreeSpace() + 1), EAssertion);
  EXPECT_THROW(b.Grow(TLocalBuffer::kMaxCapacity), EAssertion);
}

TEST(LocalBuffer, AppendMovesAllBytesOrFailsWithBufferOverrun) {
  TLocalBuffer a, b;
  a.Grow(4);
  a.Write("xy", 2);
  b.Write("123", 3);
  try {
    a.Append(b);
    FAIL() << "appended 3 bytes into 2 free";
  } catch (const EAssertion &e) {
    EXPECT_EQ(e.Text(), "Buffer overrun");
  }
  // The failed append leaves the source untouched.
  EXPECT_EQ(b.Used(), 3u);
  a.AppendGrowing(b);
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{'x', 'y', '1', '2', '3'}));
  EXPECT_TRUE(b.Empty());
}

TEST(LocalBuffer, ReadFromStopsAtTheLimitAndTheFreeSpace) {
  TMemoryStream s(std::string("0123456789"));
  TLocalBuffer b;
  b.Grow(4);
  // The limit is a stream position: from 2, reads stop at 8, so 4 bytes then 2.
  s.SetPosition(2);
  EXPECT_TRUE(b.ReadFrom(&s, 8));  // free space: 4 bytes
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'2', '3', '4', '5'}));
  b.Consume(4);
  EXPECT_TRUE(b.ReadFrom(&s, 8)); // the limit: 2 bytes
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'6', '7'}));
  EXPECT_FALSE(b.ReadFrom(&s, 8)); // at the limit
  b.Clear();
  s.SetPosition(9);
  EXPECT_TRUE(b.ReadFrom(&s, 1000)); // the stream's end comes first
  EXPECT_EQ(b.Used(), 1u);
  EXPECT_FALSE(b.ReadFrom(&s, 1000));
  // A null stream reads nothing and reports false.
  EXPECT_FALSE(b.ReadFrom(nullptr, 1000));
}

} // namespace
} // namespace kel
