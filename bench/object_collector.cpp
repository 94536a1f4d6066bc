// The object collector over a graph of about 10,000 objects (entities with components, value records
// in lists, nested records, lists of the wanted class) against a hand-written walk of the same fields
// in the same order, gathering the same list. Target: the hand walk's time over the collector's at
// least 0.2 (the collector within five times the hand-written walk).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioBench.h"
#include "content/assets/ObjectCollector.h"
#include "engine/Component.h"
#include "engine/World.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace {

using engine::MemberFilter;
using engine::Ref;
using engine::TypeDeclaration;

constexpr double kTarget = 0.2;
constexpr int kEntities = 250;
constexpr int kItemsPerCarrier = 8;
// Brings the graph to 10,004 objects: 1 for the scene, 4,687 from the entities and 886 * 6 = 5,316
// from the records.
constexpr int kRecords = 886;

class Mark {
 public:
  virtual ~Mark() = default;
  std::string m_Guid = "0123456789abcdef";
};

// Held by value in a carrier's list, unlike the shared Mark and Record, and so declared with
// AsStruct below. Only m_Mark counts towards the result.
struct Item {
  std::shared_ptr<Mark> m_Mark;
  int m_Value = 0;
  std::string m_Name = "item";
};

class Carrier final : public engine::Component {
 public:
  std::shared_ptr<Mark> m_Mark;
  std::vector<Item> m_Items;
  int m_Count = 0;
};

// Nests through m_Child, which Build fills one level deep. The walk recurses with no cycle check,
// so a record must not reach itself through its children.
struct Record {
  std::shared_ptr<Mark> m_Mark;
  std::shared_ptr<Record> m_Child;
  std::vector<std::shared_ptr<Mark>> m_Marks;
  float m_Weight = 1.0f;
};

struct Scene {
  std::vector<Ref<engine::Entity>> m_Entities;
  std::vector<std::shared_ptr<Record>> m_Records;
};

// Describes the graph's classes to the registry. HandRecord and HandWalk visit the fields in the
// order listed here. The results are compared in order, so a field that is added or moved needs
// the same change in the walk.
void Register() {
  engine::TypeRegistry::Register<Mark>("Mark", TypeDeclaration<Mark>().Field("m_Guid", &Mark::m_Guid));
  engine::TypeRegistry::Register<Item>("Item", TypeDeclaration<Item>()
                                                   .AsStruct()
                                                   .Field("m_Mark", &Item::m_Mark)
                                                   .Field("m_Value", &Item::m_Value)
                                                   .Field("m_Name", &Item::m_Name));
  engine::TypeRegistry::Register<Carrier, engine::Component>("Carrier", TypeDeclaration<Carrier>()
                                                                            .Field("m_Mark", &Carrier::m_Mark)
                                                                            .Field("m_Items", &Carrier::m_Items)
                                                                            .Field("m_Count", &Carrier::m_Count));
  engine::TypeRegistry::Register<Record>("Record", TypeDeclaration<Record>()
                                                       .Field("m_Mark", &Record::m_Mark)
                                                       .Field("m_Child", &Record::m_Child)
                                                       .Field("m_Marks", &Record::m_Marks)
                                                       .Field("m_Weight", &Record::m_Weight));
  engine::TypeRegistry::Register<Scene>("Scene", TypeDeclaration<Scene>()
                                                     .Field("m_Entities", &Scene::m_Entities)
                                                     .Field("m_Records", &Scene::m_Records));
}

// Fills the scene and sets objects to the number of objects in it, starting at 1 for the scene
// itself. The entities are created in the caller's world and the scene keeps only handles to them.
std::shared_ptr<Scene> Build(engine::World& world, int& objects) {
  auto scene = std::make_shared<Scene>();
  objects = 1;
  for (int e = 0; e < kEntities; ++e) {
    const auto entity = world.CreateEntity("entity " + std::to_string(e));
    auto carrier = entity->Add<Carrier>();
    if (e % 4 != 0) carrier->m_Mark = std::make_shared<Mark>();  // some empty entries too
    for (int i = 0; i < kItemsPerCarrier; ++i) carrier->m_Items.push_back({std::make_shared<Mark>(), i, "item"});
    scene->m_Entities.push_back(entity);
    // The entity and its carrier make 2, the 8 items and their marks 16, and the carrier's own
    // mark 1 more when present. So entity 0 adds 18 and entity 1 adds 19.
    objects += 2 + kItemsPerCarrier * 2 + (e % 4 != 0 ? 1 : 0);
  }
  for (int r = 0; r < kRecords; ++r) {
    auto record = std::make_shared<Record>();
    record->m_Mark = std::make_shared<Mark>();
    record->m_Child = std::make_shared<Record>();
    record->m_Child->m_Mark = std::make_shared<Mark>();
    record->m_Marks = {std::make_shared<Mark>(), std::make_shared<Mark>()};
    scene->m_Records.push_back(record);
    // The record, its mark, the child, the child's mark and the two listed marks.
    objects += 6;
  }
  return scene;
}

// The same walk, written for these classes.
void HandRecord(const Record& record, std::vector<std::shared_ptr<Mark>>& out) {
  // A single field is pushed even when null, while null list elements are skipped below. The child
  // comes before the list, so a built record yields its own mark, the child's mark, then its two
  // listed marks.
  out.push_back(record.m_Mark);
  if (record.m_Child) HandRecord(*record.m_Child, out);
  for (const auto& mark : record.m_Marks)
    if (mark) out.push_back(mark);
}
std::vector<std::shared_ptr<Mark>> HandWalk(const Scene& scene) {
  std::vector<std::shared_ptr<Mark>> out;
  for (const auto& handle : scene.m_Entities) {
    const auto entity = handle.Lock();
    if (!entity) continue;
    for (const auto& component : entity->Components()) {
      const auto* carrier = dynamic_cast<const Carrier*>(component.get());
      if (!carrier) continue;
      // Pushed without a null check: the 63 carriers whose index divides by 4 each leave an empty
      // entry in the list.
      out.push_back(carrier->m_Mark);
      for (const auto& item : carrier->m_Items) out.push_back(item.m_Mark);
    }
  }
  for (const auto& record : scene.m_Records)
    if (record) HandRecord(*record, out);
  return out;
}

void BM_CollectorAgainstHandWalk(benchmark::State& state) {
  // The benchmark library may enter this function more than once, so the registry is reset before
  // the types are registered again.
  engine::TypeRegistry::ResetForTests();
  Register();
  engine::World world;
  int objects = 0;
  const auto scene = Build(world, objects);
  constexpr auto flags = MemberFilter::Instance | MemberFilter::Public;
  const auto collected = vemlo::ObjectCollector::CollectFromField<Mark>(scene, flags);
  const auto expected = HandWalk(*scene);
  // Compares length, order and pointer identity, empty entries included. A mismatch ends the
  // process, because timing two walks that gather different lists would give a meaningless ratio.
  if (collected != expected) {
    std::fprintf(stderr, "the collector found %zu objects, the hand-written walk %zu\n", collected.size(),
                 expected.size());
    std::abort();
  }
  // Both sides build a fresh list on each call, so allocation and shared pointer copies are part
  // of both times.
  vemlo::bench::RunInterleaved(state, {"object collector / hand-written walk", vemlo::bench::RatioKind::Speed, kTarget},
                               [&] { benchmark::DoNotOptimize(vemlo::ObjectCollector::CollectFromField<Mark>(scene, flags)); },
                               [&] { benchmark::DoNotOptimize(HandWalk(*scene)); });
  // With the present constants this reads 10004 objects, 5794 found: 250 * 9 from carriers and 886
  // * 4 from records, counting the empty entries.
  state.SetLabel(std::to_string(objects) + " objects, " + std::to_string(expected.size()) + " found");
}
BENCHMARK(BM_CollectorAgainstHandWalk)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
