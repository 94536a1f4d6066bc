#include "engine/serialization/BinaryRecordSerializer.h"

#include <gtest/gtest.h>

#include "engine/ByteTestSupport.h"

namespace engine {
namespace {

using testing::Hex;

struct Point {
  std::int32_t x = 0;
  std::string label;
  static std::string RecordTypeName() { return "test.Point"; }
  Point() = default;
  Point(std::int32_t x_, std::string label_) : x(x_), label(std::move(label_)) {}
  explicit Point(const SerialRecord& record) : x(record.GetValue<std::int32_t>("x")), label(record.GetValue<std::string>("label")) {}
  void GetObjectData(SerialRecord& record) const {
    record.AddValue("x", x);
    record.AddValue("label", label);
  }
};

struct Path {
  std::vector<Point> points;
  std::vector<std::string> tags;
  double length = 0;
  static std::string RecordTypeName() { return "test.Path"; }
  Path() = default;
  explicit Path(const SerialRecord& record)
      : points(record.GetValue<std::vector<Point>>("points")),
        tags(record.GetValue<std::vector<std::string>>("tags")),
        length(record.GetValue<double>("length")) {}
  void GetObjectData(SerialRecord& record) const {
    record.AddValue("points", points);
    record.AddValue("tags", tags);
    record.AddValue("length", length);
  }
};

class BinaryRecordSerializerTest : public ::testing::Test {
 protected:
  BinaryRecordSerializerTest() {
    RecordTypeRegistry::ResetForTests();
    RecordTypeRegistry::Register<Point>();
    RecordTypeRegistry::Register<Path>();
  }
  ~BinaryRecordSerializerTest() override { RecordTypeRegistry::ResetForTests(); }
};

TEST_F(BinaryRecordSerializerTest, TheByteLayoutIsFixed) {
  const auto bytes = BinaryRecordSerializer::Serialize(Point{-2, "a"});
  EXPECT_EQ(Hex(bytes),
            "5652454301"          // "VREC", version 1
            "0a" "0a000000" "746573742e506f696e74"  // record, kind "test.Point"
            "02000000"            // two values
            "01000000" "78" "02" "feffffff"          // "x": int32 -2
            "05000000" "6c6162656c" "07" "01000000" "61");  // "label": text "a"
}

TEST_F(BinaryRecordSerializerTest, NestedRecordsAndListsRoundTrip) {
  Path path;
  path.points = {{1, "start"}, {2, ""}, {-3, "ünïcode"}};
  path.tags = {"x", "y"};
  path.length = 12.5;
  const auto back = BinaryRecordSerializer::Deserialize<Path>(BinaryRecordSerializer::Serialize(path));
  ASSERT_EQ(back.points.size(), 3u);
  EXPECT_EQ(back.points[2].x, -3);
  EXPECT_EQ(back.points[2].label, "ünïcode");
  EXPECT_EQ(back.tags, path.tags);
  EXPECT_EQ(back.length, 12.5);

  SerialList values{SerialValue(), SerialValue(true), SerialValue(std::int64_t{-5}), SerialValue(std::uint64_t{1} << 63),
                    SerialValue(1.5f), SerialValue(Bytes{0, 1}), SerialValue(SerialList{})};
  EXPECT_EQ(BinaryRecordSerializer::Decode(BinaryRecordSerializer::Encode(SerialValue(values))), SerialValue(values));
}

TEST_F(BinaryRecordSerializerTest, BuildsOnlyRegisteredKindsAndOnlyTheKindAskedFor) {
  const auto point = BinaryRecordSerializer::Serialize(Point{1, "p"});
  EXPECT_EQ(BinaryRecordSerializer::TryDeserialize<Path>(point), nullptr);  // another kind: null
  EXPECT_EQ(BinaryRecordSerializer::TryDeserialize<Point>(point)->label, "p");
  EXPECT_THROW((void)BinaryRecordSerializer::Deserialize<Path>(point), SerializationError);

  RecordTypeRegistry::ResetForTests();
  RecordTypeRegistry::Register<Path>();
  EXPECT_THROW((void)BinaryRecordSerializer::Decode(point), SerializationError);  // unknown kind in the stream
  EXPECT_THROW((void)BinaryRecordSerializer::Serialize(Point{1, "p"}), InvalidOperationError);
  Path path;
  path.points = {{1, "nested"}};
  RecordTypeRegistry::Register<Point>();
  const auto nested = BinaryRecordSerializer::Serialize(path);
  RecordTypeRegistry::ResetForTests();
  RecordTypeRegistry::Register<Path>();
  EXPECT_THROW((void)BinaryRecordSerializer::Deserialize<Path>(nested), SerializationError);  // nested kind unknown
}

TEST_F(BinaryRecordSerializerTest, MalformedStreamsRaise) {
  const auto good = BinaryRecordSerializer::Serialize(Point{1, "p"});
  std::vector<Bytes> bad;
  bad.push_back({});
  bad.push_back(Bytes(good.begin(), good.end() - 1));  // cut short
  auto trailing = good;
  trailing.push_back(0);
  bad.push_back(trailing);
  auto magic = good;
  magic[0] = 'X';
  bad.push_back(magic);
  auto version = good;
  version[4] = 2;
  bad.push_back(version);
  bad.push_back(testing::FromHex("56524543010b"));              // unknown tag
  bad.push_back(testing::FromHex("565245430101" "02"));         // bool that is neither 0 nor 1
  bad.push_back(testing::FromHex("565245430109" "ffffffff"));   // a list longer than the data
  bad.push_back(testing::FromHex("565245430107" "ffffff7f"));   // a text longer than the data
  Bytes deep = testing::FromHex("5652454301");
  for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {9, 1, 0, 0, 0});
  deep.push_back(0);
  bad.push_back(deep);  // nests past the limit
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_THROW((void)BinaryRecordSerializer::Decode(bad[i]), SerializationError) << i;

  // A record with a value twice, or with a value of the wrong type.
  SerialRecord record("test.Point");
  record.AddValue("x", std::string("not a number"));
  record.AddValue("label", std::string("p"));
  const auto wrong = BinaryRecordSerializer::Encode(SerialValue(std::make_shared<const SerialRecord>(record)));
  EXPECT_THROW((void)BinaryRecordSerializer::Deserialize<Point>(wrong), SerializationError);
  EXPECT_THROW(record.AddValue("x", 1), ArgumentError);
}

}  // namespace
}  // namespace engine
