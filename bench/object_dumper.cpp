// The object dumper against a hand-written function that builds the same text: an object three
// levels deep, each level with 10 fields (floats, texts and a list of 100 integers, the next level
// last), dumped deep enough to print everything. Target: the dump takes at most 5 times as long.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioBench.h"
#include "debug/dumper/ObjectDumper.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace {

constexpr double kTarget = 5.0;
// Three levels and the list items of the deepest one.
constexpr int kDepth = 4;

std::vector<int> Hundred() {
  std::vector<int> list;
  for (int i = 0; i < 100; ++i) list.push_back(i * 37 - 1000);
  return list;
}

// The nine fields every level has; each level declares them as its own.
struct LevelData {
  float m_F0 = 0.1f, m_F1 = 1.5f, m_F2 = -2.25f, m_F3 = 1e-7f;
  std::string m_T0 = "alpha", m_T1 = "beta", m_T2 = "gamma";
  std::string m_T3 = "a longer text that does not fit a small string";
  std::vector<int> m_List = Hundred();
};
// The deepest level ends with a number, the others with the next level.
struct Level3 : LevelData {
  int m_Count = 100;
};
template <class Next>
struct Level : LevelData {
  std::shared_ptr<Next> m_Next = std::make_shared<Next>();
};
using Middle = Level<Level3>;
using Top = Level<Middle>;

template <class T>
engine::TypeDeclaration<T> LevelFields() {
  return engine::TypeDeclaration<T>()
      .Field("m_F0", &T::m_F0).Field("m_F1", &T::m_F1).Field("m_F2", &T::m_F2).Field("m_F3", &T::m_F3)
      .Field("m_T0", &T::m_T0).Field("m_T1", &T::m_T1).Field("m_T2", &T::m_T2).Field("m_T3", &T::m_T3)
      .Field("m_List", &T::m_List);
}

void Register() {
  engine::TypeRegistry::Register<Level3>("Level3", LevelFields<Level3>().Field("m_Count", &Level3::m_Count));
  engine::TypeRegistry::Register<Middle>("Middle", LevelFields<Middle>().Field("m_Next", &Middle::m_Next));
  engine::TypeRegistry::Register<Top>("Top", LevelFields<Top>().Field("m_Next", &Top::m_Next));
}

void Number(std::string& out, float value) {
  char digits[32];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
void Number(std::string& out, int value) {
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// What the dump of a level writes, written out by hand.
template <class L>
void HandLevel(std::string& out, const L& level) {
  out += "(float)m_F0:"; Number(out, level.m_F0);
  out += ",(float)m_F1:"; Number(out, level.m_F1);
  out += ",(float)m_F2:"; Number(out, level.m_F2);
  out += ",(float)m_F3:"; Number(out, level.m_F3);
  out += ",(string)m_T0:"; out += level.m_T0;
  out += ",(string)m_T1:"; out += level.m_T1;
  out += ",(string)m_T2:"; out += level.m_T2;
  out += ",(string)m_T3:"; out += level.m_T3;
  out += ",(class:int32[])m_List:{(int32[])[]:{";
  for (const int item : level.m_List) {
    out += "(int32):";
    Number(out, item);
  }
  out += "}},";
}

std::string HandWritten(const Top& top) {
  std::string out;
  HandLevel(out, top);
  out += "(class:Middle)m_Next:{";
  HandLevel(out, *top.m_Next);
  out += "(class:Level3)m_Next:{";
  HandLevel(out, *top.m_Next->m_Next);
  out += "(int32)m_Count:";
  Number(out, top.m_Next->m_Next->m_Count);
  out += ",{no property}},{no property}},{no property}";
  return out;
}

void BM_DumpAgainstHandWritten(benchmark::State& state) {
  Register();
  const auto top = std::make_shared<Top>();
  const auto boxed = engine::BoxedValue::OfObject(top);
  const std::string expected = HandWritten(*top);
  if (vemlo::ObjectDumper::VarDump(boxed, kDepth) != expected) {
    std::fprintf(stderr, "the dump and the hand-written text differ:\n%s\n%s\n",
                 vemlo::ObjectDumper::VarDump(boxed, kDepth).c_str(), expected.c_str());
    std::abort();
  }
  vemlo::bench::RunInterleaved(state, {"object dump / hand-written text", vemlo::bench::RatioKind::Cost, kTarget},
                               [&] { benchmark::DoNotOptimize(vemlo::ObjectDumper::VarDump(boxed, kDepth)); },
                               [&] { benchmark::DoNotOptimize(HandWritten(*top)); });
  state.SetLabel(std::to_string(expected.size()) + " characters");
}
BENCHMARK(BM_DumpAgainstHandWritten)->Apply(vemlo::bench::Interleaved);

}  // namespace

int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }
