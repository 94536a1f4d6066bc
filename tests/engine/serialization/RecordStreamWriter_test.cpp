#include "engine/serialization/RecordStreamWriter.h"

#include <gtest/gtest.h>

#include "engine/ByteTestSupport.h"
#include "engine/serialization/BinaryRecordSerializer.h"
#include "engine/serialization/RecordTypeRegistry.h"

namespace engine {
namespace {

using testing::Hex;

// The two kinds the test writes, registered so that Encode (which refuses a kind that could not be
// read back) makes the bytes to compare with.
struct Inner {
  static std::string RecordTypeName() { return "test.Inner"; }
  Inner() = default;
  explicit Inner(const SerialRecord&) {}
  void GetObjectData(SerialRecord&) const {}
};
struct Outer {
  static std::string RecordTypeName() { return "test.Outer"; }
  Outer() = default;
  explicit Outer(const SerialRecord&) {}
  void GetObjectData(SerialRecord&) const {}
};

// The streamed bytes are the bytes Encode makes of the same value tree, for every kind the writer
// writes, nested, empty and long.
TEST(RecordStreamWriterTest, WritesTheBytesEncodeMakesOfTheSameValues) {
  RecordTypeRegistry::Register<Inner>();
  RecordTypeRegistry::Register<Outer>();
  const std::string long_text(70000, 'x');
  const std::vector<std::string> tags = {"a", "", long_text};
  SerialRecord inner("test.Inner");
  inner.Add("tags", SerialTraits<std::vector<std::string>>::To(tags));
  inner.Add("none", SerialValue());
  SerialRecord outer("test.Outer");
  outer.Add("flag", true);
  outer.Add("off", false);
  outer.Add("small", std::int32_t{-7});
  outer.Add("big", std::int64_t{-1} << 40);
  outer.Add("unsigned", std::uint64_t{0xFEDCBA9876543210ull});
  outer.Add("text", std::string("héllo"));
  outer.Add("empty", SerialList{});
  outer.Add("nested", SerialList{SerialValue(std::make_shared<const SerialRecord>(inner)), SerialValue(std::string())});
  const auto expected = BinaryRecordSerializer::Encode(SerialValue(std::make_shared<const SerialRecord>(outer)));

  Bytes out = {1, 2, 3};  // emptied first
  RecordStreamWriter writer(out);
  writer.Record("test.Outer", 8);
  writer.Name("flag");
  writer.Bool(true);
  writer.Name("off");
  writer.Bool(false);
  writer.Name("small");
  writer.Int32(-7);
  writer.Name("big");
  writer.Int64(std::int64_t{-1} << 40);
  writer.Name("unsigned");
  writer.UInt64(0xFEDCBA9876543210ull);
  writer.Name("text");
  writer.Text("héllo");
  writer.Name("empty");
  writer.List(0);
  writer.Name("nested");
  writer.List(2);
  writer.Record("test.Inner", 2);
  writer.Name("tags");
  writer.TextList(tags);
  writer.Name("none");
  writer.Null();
  writer.Text("");
  EXPECT_EQ(Hex(out), Hex(expected));
}

}  // namespace
}  // namespace engine
