/*
 * Checks the stream classes: a growable in-memory stream, a read-only view over a buffer, and file
 * streams with their open modes and error handling. Read returns how many bytes it got, while
 * ReadBuffer and WriteBuffer throw unless the full count is moved. File tests work in a fresh
 * temporary directory per test, made in SetUp and removed in TearDown.
 */
#include "core/stream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/exceptions.h"

namespace kel {
namespace {

TEST(MemoryStream, ReadWriteSeekAndSize) {
  TMemoryStream s;
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);
  s.SetPosition(6);
  char buffer[16] = {};
  // Position 6 leaves 5 of the 11 bytes, so a 16-byte read returns 5.
  EXPECT_EQ(s.Read(buffer, 16), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(s.Read(buffer, 1), 0); // at the end
  // ReadBuffer needs the whole count, so at the end it throws where Read returned 0.
  EXPECT_THROW(s.ReadBuffer(buffer, 1), EReadError);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::Begin), ESeekError);
  // Seek returns the new position: 11 - 5 = 6.
  EXPECT_EQ(s.Seek(-5, TSeekOrigin::End), 6);
  s.SetSize(3);
  EXPECT_EQ(s.Size(), 3);
  // Shrinking below the position pulls the position back to the new size.
  EXPECT_EQ(s.Position(), 3);
  // Writing past the end grows the stream and zero-fills the gap.
  s.SetPosition(5);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'h', 'e', 'l', 0, 0, '!'}));
}

TEST(MemoryStream, CopyFromWholeAndPart) {
  TMemoryStream source(std::string("0123456789"));
  source.SetPosition(7);
  TMemoryStream whole;
  EXPECT_EQ(whole.CopyFrom(source, 0), 10); // count 0: the whole source from its start
  EXPECT_EQ(std::string(whole.Bytes().begin(), whole.Bytes().end()), "0123456789");
  source.SetPosition(2);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 3), 3);
  EXPECT_EQ(std::string(part.Bytes().begin(), part.Bytes().end()), "234");
  source.SetPosition(8);
  // Only 2 bytes remain after position 8, fewer than the 5 asked for.
  EXPECT_THROW(part.CopyFrom(source, 5), EReadError);
}

TEST(MemoryViewStream, ReadsWithoutWriting) {
  const char data[] = "abc";
  TMemoryViewStream s(data, 3);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  EXPECT_EQ(s.ReadAll(), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

class FileStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The random seed and the test name give each test its own directory.
    fDir = std::filesystem::temp_directory_path() /
           ("kel_stream_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(fDir);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  std::filesystem::path fDir;
};

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  std::string path = (fDir / "a.bin").string();
  {
    TFileStream f(path, TFileMode::Create);
    f.WriteBuffer("abcdef", 6);
    // Truncates to 4; the closing brace closes the file before it is reopened for reading.
    f.SetSize(4);
  }
  TFileStream f(path, TFileMode::Read);
  EXPECT_EQ(f.Size(), 4);
  char buffer[8] = {};
  EXPECT_EQ(f.Read(buffer, 8), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(ReadFileBytes(path).size(), 4u);
}

TEST_F(FileStreamTest, OpenFailuresRaise) {
  EXPECT_THROW(TFileStream((fDir / "missing").string(), TFileMode::Read), EFOpenError);
  EXPECT_THROW(TFileStream(fDir.string(), TFileMode::Read), EFOpenError);
  // Missing parent directories are not created; the write just reports failure.
  EXPECT_FALSE(WriteFileBytes((fDir / "no" / "such" / "dir").string(), "x", 1));
}

// Files a show names must be regular files: a pipe nobody writes to, a device or a folder
// is refused at once instead of blocking the reader for ever.
TEST_F(FileStreamTest, RegularOnlyRefusesPipesDevicesAndFoldersWithoutBlocking) {
  std::string fifo = (fDir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string file = (fDir / "plain.bin").string();
  ASSERT_TRUE(WriteFileBytes(file, "xyz", 3));
  for (const std::string &path : {fifo, std::string("/dev/null"), fDir.string()}) {
    EXPECT_THROW(TFileStream(path, TFileMode::ReadRegular), EFOpenError) << path;
    // OpenRegularFile refuses the same paths by returning nullptr instead of throwing.
    EXPECT_EQ(OpenRegularFile(path), nullptr) << path;
  }
  TFileStream plain(file, TFileMode::ReadRegular);
  char buffer[4] = {};
  EXPECT_EQ(plain.Read(buffer, 4), 3);
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_EQ(::fcntl(plain.Handle(), F_GETFL) & O_NONBLOCK, 0); // reads block as usual again
  ASSERT_NE(OpenRegularFile(file), nullptr);
}

TEST_F(FileStreamTest, ReadErrorsRaiseButTheExStreamReturnsZero) {
  // Reading a directory descriptor fails with EISDIR; /proc/self/mem at offset 0 fails too.
  std::string path = "/proc/self/mem";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no /proc";
  char buffer[4];
  TFileStream plain(path, TFileMode::Read);
  EXPECT_THROW(plain.Read(buffer, 4), EReadError);
  TFileStreamEx ex(path, TFileMode::Read);
  // The Ex stream turns the same read failure into a zero count.
  EXPECT_EQ(ex.Read(buffer, 4), 0);
}

} // namespace
} // namespace kel
