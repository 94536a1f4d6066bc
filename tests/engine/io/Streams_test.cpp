/*
 * Runs one seek-and-read check over a memory stream and a file stream, so that both kinds keep the
 * same contract. The check needs ten bytes whose values equal their offsets, so that a value read
 * also tells where it came from. The other tests cover growth and truncation, what a file mode
 * does to a present or missing file, and use after disposal. Files live in a temporary folder, and
 * a writer is closed before its bytes are read back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/ByteTestSupport.h"
#include "engine/io/FileStream.h"
#include "engine/io/IoErrors.h"
#include "engine/io/MemoryStream.h"

namespace engine {
namespace {

using testing::TemporaryFolder;

// The same seek-and-read contract on both stream kinds.
void CheckSeekAndRead(Stream& stream) {
  ASSERT_EQ(stream.Length(), 10);
  // The 0xEE filler is not among the stream's bytes, so a slot that still holds it was not
  // written.
  std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(stream.Seek(-3, SeekFrom::Length), 7);
  EXPECT_EQ(stream.Read(buffer), 3u);  // short read at the end
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[2], 9);
  EXPECT_EQ(buffer[3], 0xEE);
  EXPECT_EQ(stream.Read(buffer), 0u);  // at the end: nothing, buffer untouched
  EXPECT_EQ(buffer[0], 7);
  stream.SetPosition(2);
  EXPECT_EQ(stream.Seek(3, SeekFrom::Position), 5);
  // Only two slots are offered, so bytes 5 and 6 are read and the position moves from 5 to 7.
  EXPECT_EQ(stream.Read(std::span(buffer, 2)), 2u);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(stream.Position(), 7);
  // A buffer with no storage at all reads nothing and leaves the position.
  EXPECT_EQ(stream.Read(std::span<std::uint8_t>()), 0u);
  EXPECT_EQ(stream.Position(), 7);
  EXPECT_THROW(stream.Seek(-1, SeekFrom::Start), IoError);
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadToEnd(), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(StreamTest, MemoryStreamSeeksAndReads) {
  MemoryStream stream(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  CheckSeekAndRead(stream);
}

TEST(StreamTest, FileStreamSeeksAndReads) {
  TemporaryFolder folder;
  {
    FileStream out(folder.File("ten.bin"), FileMode::NewOrEmptied, OpenFor::Writing);
    out.Write(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
  FileStream in(folder.File("ten.bin"), FileMode::Existing, OpenFor::Reading);
  EXPECT_TRUE(in.CanRead());
  EXPECT_FALSE(in.CanWrite());
  CheckSeekAndRead(in);
  EXPECT_THROW(in.Write(Bytes{1}), NotSupportedError);
}

TEST(StreamTest, WritesPastTheEndGrowTheStream) {
  MemoryStream stream;
  // The position may pass the end. Writing two bytes at 3 fills the gap with zeros and leaves the
  // position at 5, which SetLength(2) then pulls back to 2.
  stream.SetPosition(3);
  stream.Write(Bytes{7, 8});
  EXPECT_EQ(stream.CopyOfBytes(), (Bytes{0, 0, 0, 7, 8}));
  stream.SetLength(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.CopyOfBytes(), (Bytes{0, 0}));

  MemoryStream read_only(Bytes{1, 2}, false);
  EXPECT_FALSE(read_only.CanWrite());
  EXPECT_THROW(read_only.Write(Bytes{1}), NotSupportedError);
}

TEST(StreamTest, FileModesFollowTheirMeaning) {
  TemporaryFolder folder;
  const auto path = folder.File("f.bin");
  // The cases run in order, each on the file the one before left. Neither of these two modes may
  // create it, or NewOnly below would fail.
  EXPECT_THROW(FileStream(path, FileMode::Existing, OpenFor::Reading), FileNotFoundError);
  EXPECT_THROW(FileStream(path, FileMode::EmptiedExisting, OpenFor::Writing), FileNotFoundError);
  { FileStream(path, FileMode::NewOnly, OpenFor::Writing).Write(Bytes{1, 2, 3}); }
  EXPECT_THROW(FileStream(path, FileMode::NewOnly, OpenFor::Writing), IoError);
  { FileStream(path, FileMode::AtEnd, OpenFor::Writing).Write(Bytes{4}); }
  EXPECT_EQ(FileStream::OpenRead(path)->ReadToEnd(), (Bytes{1, 2, 3, 4}));
  { FileStream(path, FileMode::ExistingOrNew, OpenFor::ReadingAndWriting).Write(Bytes{9}); }
  // ExistingOrNew keeps the content and starts at offset 0, so 9 replaces only the first byte.
  EXPECT_EQ(FileStream::OpenRead(path)->ReadToEnd(), (Bytes{9, 2, 3, 4}));
  { FileStream stream(path, FileMode::NewOrEmptied, OpenFor::Writing); }
  EXPECT_EQ(FileStream::OpenRead(path)->Length(), 0);
  // Emptying a file needs write access, so this pairing is refused as a bad argument, not as an
  // I/O failure.
  EXPECT_THROW(FileStream(path, FileMode::NewOrEmptied, OpenFor::Reading), ArgumentError);
  EXPECT_THROW(FileStream(folder.Path().string(), FileMode::Existing, OpenFor::Reading), IoError);
}

TEST(StreamTest, ClosedStreamsRefuseUse) {
  TemporaryFolder folder;
  FileStream file(folder.File("x"), FileMode::NewOrEmptied);
  file.Dispose();
  file.Dispose();  // harmless
  EXPECT_TRUE(file.IsDisposed());
  std::uint8_t buffer[1];
  EXPECT_THROW(file.Read(buffer), StreamClosedError);
  MemoryStream memory(Bytes{1});
  memory.Dispose();
  EXPECT_THROW(memory.Read(buffer), StreamClosedError);
  // The bytes stay available after disposal, so a finished memory stream can still hand over its
  // result.
  EXPECT_EQ(memory.CopyOfBytes(), Bytes{1});
}

}  // namespace
}  // namespace engine
