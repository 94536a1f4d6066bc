// The state machine's authored data: the editing helpers, the runtime copies, and flows read from
// JSON files with their state assets written in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/assets/DataAssets.h"
#include "presentation/fsm/FsmAssetTypes.h"
#include "presentation/fsm/FsmFlowRuntime.h"
#include "presentation/fsm/FsmTestSupport.h"

namespace vemlo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> Names(const FsmParameterPack& pack) {
  std::vector<std::string> names;
  for (const auto& p : pack.m_Parameters) names.push_back(p->m_Name);
  return names;
}

// Copy() gives the copy its own value fields, so writing 5 into the copy leaves the original at 4.
// The callback handler compares equal on both sides until one of them is reassigned.
TEST(FsmFlowData, ACopyOwnsItsValuesAndSharesItsCallback) {
  FsmFlow::Parameter original;
  original.m_Name = "p";
  original.m_Type = Type::CALLBACK;
  original.m_IntValue = 4;
  original.m_ReferenceIndex = 2;
  original.m_CallbackFunction = [](int, int) { return true; };
  const auto copy = original.Copy();
  copy->m_IntValue = 5;
  EXPECT_EQ(original.m_IntValue, 4);
  EXPECT_EQ(copy->m_ReferenceIndex, 2);
  EXPECT_EQ(copy->m_CallbackFunction, original.m_CallbackFunction);
  // Combining makes a new handler: the copy keeps the functions it had.
  original.m_CallbackFunction = original.m_CallbackFunction.Combine([](int, int) { return false; });
  // Combine left the original with two functions and the copy with one. The original now answers
  // false from its second function, while the copy still answers true.
  EXPECT_EQ(copy->m_CallbackFunction.Count(), 1u);
  EXPECT_FALSE(original.m_CallbackFunction(0, 1)) << "the last function answers";
  EXPECT_TRUE(copy->m_CallbackFunction(0, 1));
}

TEST(FsmFlowData, AConditionEventHandlerRemovesItsLastEqualFunction) {
  int calls = 0;
  // Both functions are kept in variables so that Remove can be given the same values that were
  // combined.
  FsmFlow::ConditionEventHandler::Function yes = [&calls](int, int) {
    ++calls;
    return true;
  };
  FsmFlow::ConditionEventHandler::Function no = [](int, int) { return false; };
  // The list is yes, no, yes. One call runs the whole list and returns the last answer, so `calls`
  // rises by two and the result is true.
  auto handler = FsmFlow::ConditionEventHandler(yes).Combine(no).Combine(yes);
  EXPECT_TRUE(handler(0, 0));
  EXPECT_EQ(calls, 2);
  // Remove takes the match nearest the end, which leaves yes, no. Taking the first match would
  // leave no, yes, and the handler would still answer true.
  handler = handler.Remove(yes);
  EXPECT_FALSE(handler(0, 0)) << "the last `yes` went, so `no` answers last";
  // Removing the last function leaves a handler that tests false. Calling it throws instead of
  // returning a default answer, so callers have to test it first.
  handler = handler.Remove(no).Remove(yes);
  EXPECT_FALSE(handler);
  EXPECT_THROW(handler(0, 0), engine::NullReferenceError);
}

TEST(FsmFlowData, PackHelpersAddCopiesOnceByNameSwapAndRemoveWithinTheList) {
  FsmParameterPack pack;
  pack.AddNewParameter();
  ASSERT_EQ(pack.m_Parameters.size(), 1u);
  EXPECT_EQ(pack.m_Parameters[0]->m_Name, "parameter");
  EXPECT_EQ(pack.m_Parameters[0]->m_Type, Type::BOOL);
  EXPECT_EQ(pack.m_Parameters[0]->m_ReferenceIndex, -1);

  // Four entries go in and two are added: the second "a" repeats a name just added, and
  // "parameter" is already in the pack from AddNewParameter.
  auto source = MakePack({{"a", Type::INT}, {"a", Type::FLOAT}, {"parameter", Type::INT}, {"b", Type::TIME}});
  source->m_Parameters[3]->m_ReferenceIndex = 4;
  pack.AddParameters(source->m_Parameters);
  EXPECT_THAT(Names(pack), ElementsAre("parameter", "a", "b"));
  EXPECT_EQ(pack.m_Parameters[1]->m_Type, Type::INT) << "the first of two equal names";
  EXPECT_NE(pack.m_Parameters[1], source->m_Parameters[0]) << "a copy";
  // The source's "b" had reference index 4, but AddParameters gives its copy -1. Parameter::Copy
  // differs here, since it keeps the index.
  EXPECT_EQ(pack.m_Parameters[2]->m_ReferenceIndex, -1);
  EXPECT_TRUE(pack.Contains("b"));
  EXPECT_FALSE(pack.Contains("B"));
  EXPECT_THROW(pack.AddParameters({nullptr}), engine::ArgumentNullError);

  // With three entries the valid indexes are 0 to 2. An equal pair, a negative index, or an index
  // one past the end on either side leaves the order alone without throwing.
  for (const auto& [i, j] : std::vector<std::pair<int, int>>{{1, 1}, {-1, 0}, {0, 3}, {3, 0}}) {
    pack.Swap(i, j);
    EXPECT_THAT(Names(pack), ElementsAre("parameter", "a", "b")) << i << "," << j;
  }
  pack.Swap(0, 2);
  EXPECT_THAT(Names(pack), ElementsAre("b", "a", "parameter"));
  // Indexes 3 and -1 are out of range and ignored, so the call with 1 is the one that removes "a".
  pack.RemoveParameter(3);
  pack.RemoveParameter(-1);
  pack.RemoveParameter(1);
  EXPECT_THAT(Names(pack), ElementsAre("b", "parameter"));
}

TEST(FsmFlowData, ANewConditionTestsLocalParameterZeroUntilItIsMadeGlobal) {
  FsmFlow::Condition condition;
  EXPECT_EQ(condition.m_ParameterId, 0);
  EXPECT_FALSE(condition.IsGlobal());
  EXPECT_EQ(condition.m_Evaluate, Op::EQUAL);
  EXPECT_EQ(condition.m_GlobalParameterName, "");
  // Whether a condition is global is read from its parameter id, so setting the invalid index is
  // enough, even while the global name is still empty.
  condition.m_ParameterId = FsmFlow::INVALID_INDEX;
  EXPECT_TRUE(condition.IsGlobal());
}

TEST(FsmFlowData, StateFactoriesAndRuntimeCopies) {
  EXPECT_EQ(FsmFlow::State::CreateRootState().m_Name, "Root");
  EXPECT_EQ(FsmFlow::State::CreateRootState().m_Type, StateType::NORMAL);
  EXPECT_EQ(FsmFlow::State::CreateAnyState().m_Name, "Any");
  EXPECT_EQ(FsmFlow::State::CreateAnyState().m_Type, StateType::ANY);
  EXPECT_EQ(FsmFlow::State().m_ParentStateIndex, FsmFlow::INVALID_INDEX);

  FlowBuilder b("flow", "tag");
  // This reference reaches the parameter object held by the flow, so the later check on `authored`
  // sees the asset itself and not a copy of it.
  auto& authored = b.ParameterAt(b.Parameter("n", Type::INT));
  authored.m_IntValue = 7;
  authored.m_FloatValue = 0.5f;
  authored.m_BoolValue = true;
  authored.m_ReferenceIndex = 1;
  authored.m_CallbackFunction = [](int, int) { return true; };
  FsmFlowRuntime runtime(b.Flow());
  EXPECT_EQ(runtime.Tag, "tag");
  EXPECT_EQ(runtime.FsmFlow(), b.Flow());
  ASSERT_EQ(runtime.Parameters().size(), 1u);
  const FsmFlow::Parameter copy = runtime.Parameters()[0];
  EXPECT_EQ(copy.m_Name, "n");
  EXPECT_EQ(copy.m_Type, Type::INT);
  EXPECT_EQ(copy.m_IntValue, 7);
  EXPECT_EQ(copy.m_FloatValue, 0.5f);
  EXPECT_TRUE(copy.m_BoolValue);
  EXPECT_EQ(copy.m_ReferenceIndex, 1);
  EXPECT_EQ(copy.m_CallbackFunction, authored.m_CallbackFunction) << "the callback's functions are shared";
  runtime.Value(0).m_IntValue = 3;
  EXPECT_EQ(runtime.Parameters()[0].m_IntValue, 3);
  EXPECT_EQ(authored.m_IntValue, 7) << "the asset's parameter is untouched";
  // A runtime built on a null flow is valid and has an empty tag and no parameters.
  const FsmFlowRuntime empty(nullptr);
  EXPECT_EQ(empty.Tag, "");
  EXPECT_TRUE(empty.Parameters().empty());
}

TEST(FsmFlowData, RuntimeCopiesKeepTheirNamesAndKindsAsCopiedInARoomOrOnTheHeap) {
  FlowBuilder b("flow");
  b.Parameter("n", Type::INT);
  // 258 is 256 + 2, so a store that kept the kind in a single byte would give back 2, and the
  // check below would fail.
  b.ParameterAt(b.Parameter("odd", Type::INT)).m_Type = static_cast<Type>(258);  // no kind at all
  // The room is declared before the runtimes that take its address, so it is destroyed after them.
  internal::FsmValueStore room;
  const FsmFlowRuntime inRoom(b.Flow(), &room);
  const FsmFlowRuntime onHeap(b.Flow());
  // The addresses are compared, not the contents: a runtime in the room and one on the heap refer
  // to the same list of names.
  EXPECT_EQ(&inRoom.Names(), &onHeap.Names()) << "copies of unchanged names are one list";
  // The rename comes after two runtimes exist. They must keep "n" while the next one picks up
  // "renamed", so a shared name list may not be edited in place.
  b.ParameterAt(0).m_Name = "renamed";
  // This second runtime uses the room while `inRoom` is still alive, and the loop then checks that
  // the values of both are intact.
  const FsmFlowRuntime later(b.Flow(), &room);
  for (const FsmFlowRuntime* runtime : {&inRoom, &onHeap, &later}) {
    const auto copies = runtime->Parameters();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].m_Name, runtime == &later ? "renamed" : "n");
    EXPECT_EQ(copies[1].m_Type, static_cast<Type>(258)) << "a kind outside the list is kept as authored";
  }
}

// A payload class of the game's kind: built from a file only once registered.
class TitlePayload : public FsmStateData {
 public:
  // The base class reads its own fields first; without that call they would be left unread for
  // this payload.
  void ReadFields(const engine::AssetReader& reader) override {
    FsmStateData::ReadFields(reader);
    reader.Read("m_Banner", m_Banner);
  }
  std::string m_Banner;
};

// Gives each test a content folder of its own under the system's temporary directory and points
// the world's asset service at it. `assets` can be bound to `world` because the base fixture's
// members are built first.
class FsmFlowFileTest : public FsmTest {
 protected:
  FsmFlowFileTest() {
    std::random_device seed;
    root = std::filesystem::temp_directory_path() / ("fsm_flows_" + std::to_string(seed()));
    std::filesystem::create_directories(root);
    assets.SetContentRoot(root);
    RegisterFsmAssetTypes(assets);
  }
  ~FsmFlowFileTest() override {
    // With an error code, a failed removal is reported there instead of being thrown out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  // An output stream does not create folders, so the parent folders are made first. The temporary
  // stream closes at the end of its statement, so the text is on disk before a Load follows.
  void Write(const std::string& relative, const std::string& text) {
    const auto file = root / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  std::filesystem::path root;
  engine::DataAssets& assets = world.Service<engine::DataAssets>();
};

// Title moves to state 1 when local parameter 0, "next", is true. Stage moves back to state 0
// through an immediate transition whose parameter id of -1 sends the lookup to the global name
// "quit", which comes from the pack.
constexpr const char* kFlowFile = R"({
  "m_Tag": "menu",
  "m_GlobalParameterPacks": ["packs/shared"],
  "m_Parameters": [{"m_Name": "next", "m_Type": 3}, {"m_Name": "wait", "m_Type": 4, "m_FloatValue": 0.5}],
  "m_StateAssets": [
    {"$type": "FsmStateAsset", "m_State": {"m_Name": "Title",
      "m_Data": {"$type": "TitlePayload", "m_Banner": "PRESS NEXT"},
      "m_Transitions": [{"m_ToStateId": 1, "m_Conditions": [{"m_ParameterId": 0, "m_BoolValue": true}]}]}},
    {"$type": "FsmStateAsset", "m_State": {"m_Name": "Stage", "m_Transitions": [
      {"m_ToStateId": 0, "m_IsImmediate": true,
       "m_Conditions": [{"m_ParameterId": -1, "m_GlobalParameterName": "quit", "m_BoolValue": true}]}]}}
  ]
})";

TEST_F(FsmFlowFileTest, AFlowFileWithStatesWrittenInPlaceRunsAsAFlowBuiltInCode) {
  // The payload class must be registered before Load, because the "$type" name is resolved while
  // the file is read.
  assets.RegisterType<TitlePayload>("TitlePayload");
  Write("packs/shared.json", R"({"$type": "FsmParameterPack", "m_Parameters": [{"m_Name": "quit", "m_Type": 2}]})");
  Write("flows/menu.json", kFlowFile);
  const auto flow = assets.Load<FsmFlow>("flows/menu");
  ASSERT_EQ(flow->GetStateAssets().size(), 2u);
  EXPECT_EQ(flow->GetTag(), "menu");
  EXPECT_EQ(flow->m_Parameters.at(1)->m_FloatValue, 0.5f);
  const auto payload = std::dynamic_pointer_cast<TitlePayload>(flow->GetStateAssets()[0]->GetData());
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->m_Banner, "PRESS NEXT");

  fsm.SetFlow({flow});
  Frame();
  EXPECT_EQ(Current(), "menu:Title");
  EXPECT_EQ(fsm.GetCurrentStateInfo().m_Action, payload);
  fsm.SetParameter("next", true);
  Frame();
  EXPECT_EQ(Current(), "menu:Stage");
  // No Frame follows this call: an immediate transition is taken inside SetParameter, whereas the
  // move on "next" above waited for the next frame.
  fsm.SetParameter("quit", true);
  EXPECT_EQ(Current(), "menu:Title") << "the immediate transition on the global";
}

TEST_F(FsmFlowFileTest, AnUnregisteredPayloadClassIsRefused) {
  Write("packs/shared.json", R"({"m_Parameters": []})");
  Write("flows/menu.json", kFlowFile);
  // The message carries the full path to the field, with the index of the state asset, so an
  // author can find the bad entry in a large file.
  EXPECT_THAT([&] { (void)assets.Load<FsmFlow>("flows/menu"); },
              ::testing::ThrowsMessage<engine::FormatError>(
                  HasSubstr("m_StateAssets[0].m_State.m_Data.$type: names the class 'TitlePayload', which is not registered")));
}

}  // namespace
}  // namespace vemlo::testing
