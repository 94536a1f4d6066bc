#include "engine/serialization/BinaryRecordSerializer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/AllocationWatch.h"
#include "engine/ByteTestSupport.h"
#include "engine/ContentLimits.h"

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

// `levels` lists, or records of one field, each holding the next, around a null: the null sits
// `levels` levels below the root. Built in code, as deep as asked.
SerialValue Nested(std::size_t levels, bool records) {
  SerialValue value;
  for (std::size_t i = 0; i < levels; ++i) {
    if (records) {
      auto record = std::make_shared<SerialRecord>("test.Point");
      record->Add("next", std::move(value));
      value = SerialValue(std::shared_ptr<const SerialRecord>(std::move(record)));
    } else {
      SerialList list;
      list.push_back(std::move(value));
      value = SerialValue(std::move(list));
    }
  }
  return value;
}

// The writer refuses what the reader would refuse, with the reader's error kind: past its depth,
// however far past (the writer keeps no recursion on the stack, and a value deeper than the stack
// is destroyed without it too), and records of kinds nobody registered.
TEST_F(BinaryRecordSerializerTest, TheWriterRefusesWhatTheReaderWouldRefuse) {
  constexpr std::size_t kDepth = ContentLimits::kMaxRecordDepth;
  for (const bool records : {false, true}) {
    SCOPED_TRACE(records ? "records" : "lists");
    const auto at_bound = Nested(kDepth, records);
    EXPECT_EQ(BinaryRecordSerializer::Decode(BinaryRecordSerializer::Encode(at_bound)), at_bound);
    for (const std::size_t levels : {kDepth + 1, std::size_t{20000}, std::size_t{200000}}) {
      SCOPED_TRACE(levels);
      const auto deep = Nested(levels, records);
      try {
        (void)BinaryRecordSerializer::Encode(deep);
        ADD_FAILURE() << "a value the reader refuses was written";
      } catch (const SerializationError& e) {
        EXPECT_STREQ(e.what(), "the value to store nests deeper than 64 levels");
      }
    }
  }
  // The reader's own refusal of the same depth, for comparison.
  Bytes stream = testing::FromHex("5652454301");
  for (std::size_t i = 0; i <= kDepth; ++i) stream.insert(stream.end(), {9, 1, 0, 0, 0});
  stream.push_back(0);
  EXPECT_THROW((void)BinaryRecordSerializer::Decode(stream), SerializationError);

  SerialList holder;
  holder.push_back(SerialValue(std::make_shared<const SerialRecord>("test.Unknown")));
  EXPECT_THROW((void)BinaryRecordSerializer::Encode(SerialValue(std::move(holder))), SerializationError);

  // A value shared with another holder is left whole for it when one holder goes.
  SerialValue kept = Nested(3, true);
  {
    SerialList list;
    list.push_back(kept);
    const SerialValue gone(std::move(list));
  }
  EXPECT_EQ(BinaryRecordSerializer::Decode(BinaryRecordSerializer::Encode(kept)), Nested(3, true));
}

TEST_F(BinaryRecordSerializerTest, AStreamCutAtAnyByteIsAFormatError) {
  Path path;
  path.points = {{1, "start"}, {-3, "end"}};
  path.tags = {"x"};
  path.length = 2.5;
  const auto whole = BinaryRecordSerializer::Serialize(path);
  for (std::size_t size = 0; size < whole.size(); ++size)
    EXPECT_THROW((void)BinaryRecordSerializer::Decode(ByteSpan(whole.data(), size)), SerializationError) << size << " bytes";
}

// A u32 count as the stream writes it.
void AppendCount(Bytes& out, std::uint32_t count) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
}

// Hostile streams: counts that the bytes cannot hold fail as format errors before anything large
// is reserved, at any depth.
TEST_F(BinaryRecordSerializerTest, FalseCountsFailWithoutALargeAllocation) {
  // 64 lists nested in 2 MiB, each claiming every byte that follows its own header.
  Bytes nested = testing::FromHex("5652454301");
  constexpr std::size_t kTotal = 2u << 20;
  for (int level = 0; level < 64; ++level) {
    nested.push_back(9);
    AppendCount(nested, static_cast<std::uint32_t>(kTotal - nested.size() - 4));
  }
  nested.resize(kTotal, 0);

  Bytes outer_owed = testing::FromHex("565245430109");  // a list of 3 whose first item claims every byte left
  AppendCount(outer_owed, 3);
  outer_owed.push_back(9);
  AppendCount(outer_owed, 1000);
  outer_owed.resize(outer_owed.size() + 1000, 0);

  Bytes wide_claim = testing::FromHex("56524543010a" "0a000000" "746573742e506f696e74");  // "test.Point"
  AppendCount(wide_claim, 1000);  // 1000 values need 5000 bytes at least
  wide_claim.resize(wide_claim.size() + 4000, 0);

  Bytes text_eats = testing::FromHex("565245430109");  // a list of 3 whose first item is a text over the rest
  AppendCount(text_eats, 3);
  text_eats.push_back(7);
  AppendCount(text_eats, 8);
  text_eats.resize(text_eats.size() + 8, 0);
  text_eats.push_back(9);  // what is left cannot be the other two items
  AppendCount(text_eats, 0);

  const struct {
    const char* name;
    const Bytes* stream;
  } cases[] = {{"64 nested lists in 2 MiB", &nested},
               {"an outer list owed more items", &outer_owed},
               {"a record claiming more values than bytes", &wide_claim},
               {"a text eating the bytes of later items", &text_eats}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AllocationWatch watch;
    EXPECT_THROW((void)BinaryRecordSerializer::Decode(*c.stream), SerializationError);
    if (testing::AllocationWatch::Available()) {
      EXPECT_LT(watch.LargestBytes(), 256u * 1024);
    }
  }
}

TEST_F(BinaryRecordSerializerTest, HonestLongListsAndWideRecordsDecodeInLinearTime) {
  SerialList numbers;
  for (std::int32_t i = 0; i < 20000; ++i) numbers.push_back(SerialValue(i));
  EXPECT_EQ(BinaryRecordSerializer::Decode(BinaryRecordSerializer::Encode(SerialValue(numbers))), SerialValue(numbers));

  // About 1 MB of one record's values, each name different; adding them one by one with a search
  // for a duplicate each time took seconds.
  Bytes wide = testing::FromHex("56524543010a" "0a000000" "746573742e506f696e74");
  std::uint32_t count = 0;
  Bytes fields;
  while (fields.size() < (1u << 20)) {
    const auto name = "f" + std::to_string(count++);
    AppendCount(fields, static_cast<std::uint32_t>(name.size()));
    fields.insert(fields.end(), name.begin(), name.end());
    fields.push_back(0);
  }
  AppendCount(wide, count);
  wide.insert(wide.end(), fields.begin(), fields.end());
  const auto started = std::chrono::steady_clock::now();
  const auto value = BinaryRecordSerializer::Decode(wide);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  EXPECT_EQ(value.As<std::shared_ptr<const SerialRecord>>("record")->Fields().size(), count);

  // A name given twice is still refused.
  const auto twice = testing::FromHex("56524543010a" "0a000000" "746573742e506f696e74" "03000000"
                                      "01000000" "61" "00" "01000000" "62" "00" "01000000" "61" "00");
  EXPECT_THROW((void)BinaryRecordSerializer::Decode(twice), SerializationError);
}

}  // namespace
}  // namespace engine
