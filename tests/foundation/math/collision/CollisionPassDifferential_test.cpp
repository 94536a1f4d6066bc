// The passes against the reference passes (every shape read through the getters for every pair), on
// randomized scenes of every shape pair: two copies of one scene, one walked by each, must see the
// same filter calls and the same hits in the same order, bit for bit, while filters and handlers
// move, add and remove colliders, and while some primitives are of a class that overrides a getter.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/math/collision/CollisionSystem.h"
#include "foundation/math/collision/ReferenceCollisionPasses.h"

namespace vemlo {
namespace {

using engine::Vector2;
using ColliderPtr = CollisionSystem::ColliderPtr;
using PrimitivePtr = CollisionCollider2D::PrimitivePtr;

// Hexadecimal float text shows every bit of a finite value and the sign of zero, so a difference
// in the last bit changes the log. Ordinary decimal output could round it away.
std::string Hex(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
  return text;
}

// A circle whose getters make it larger than authored, and count how often they are read: the
// passes must read it exactly as often as the reference does.
class InflatedCircle : public CollisionPrimitive2D {
 public:
  InflatedCircle(const Circle2D& circle, int* reads) : CollisionPrimitive2D(circle), m_Reads(reads) {}
  [[nodiscard]] Circle2D GetCircle() const override {
    ++*m_Reads;
    // The qualified call reads the authored circle from the base class. An unqualified one would
    // dispatch back to this override and never end.
    const Circle2D c = CollisionPrimitive2D::GetCircle();
    return Circle2D(c.m_Position, c.m_Radius * 1.25f);
  }
  [[nodiscard]] Circle2D GetPrevCircle() const override {
    ++*m_Reads;
    const Circle2D c = CollisionPrimitive2D::GetPrevCircle();
    return Circle2D(c.m_Position, c.m_Radius * 1.25f);
  }

 private:
  // Points at the counter inside the Scene that made the circle, so that Scene has to outlive it.
  int* m_Reads;
};

// Swept values lead to the entry points that take a step count, Current values to those without.
// The value also decides whether a Scene spreads its colliders over one list or two.
enum class Pass { PushSwept, OneListCurrent, TwoListsCurrent, TwoListsSwept };

// One scene, built the same from a seed every time; its filter and handler write a log and act on
// the scene from their own random stream, so two copies act alike as long as they are called alike.
class Scene {
 public:
  // m_Random is used only while the scene is built, and m_Actions only by the callbacks during a
  // pass. The callbacks capture this and the inflated circles point at m_Reads, so a Scene must
  // stay where it was constructed and not be copied or moved.
  Scene(std::uint32_t seed, Pass pass, bool withFilter, bool changeLists) : m_Random(seed), m_Actions(seed * 7919u + 1u), m_Pass(pass) {
    const int count = Uniform(3, 14);
    // The four extra colliders start outside both lists, so ChangeList has something new to add
    // during a pass.
    for (int i = 0; i < count + 4; ++i) m_All.push_back(MakeCollider());
    for (int i = 0; i < count; ++i) {
      // With two lists, even indices go to the first and odd ones to the second.
      if (pass == Pass::PushSwept || pass == Pass::OneListCurrent || i % 2 == 0) m_List0.Add(m_All[static_cast<std::size_t>(i)]);
      else m_List1.Add(m_All[static_cast<std::size_t>(i)]);
    }
    // Index 0 is already in the first list, so a two-list pass also meets a collider paired with
    // itself.
    if (pass == Pass::TwoListsCurrent || pass == Pass::TwoListsSwept) m_List1.Add(m_All[0]);  // one collider on both sides
    // ChangeList touches only m_List0, and the flag is ignored for the two-list passes.
    m_ChangeLists = changeLists && (pass == Pass::PushSwept || pass == Pass::OneListCurrent);
    m_Handlers.Add(CollisionSystem::Collider2DEventHandler([this](const HitInfo2D& a, const HitInfo2D& b) { OnHit(a, b); }));
    if (withFilter)
      m_Filters.Add(CollisionSystem::NeedsExecuteCollider2DHandler([this](const ColliderPtr& a, const ColliderPtr& b) { return Filter(a, b); }));
    m_Steps = Uniform(1, 5);
  }

  // Passes is SystemPasses or ReferencePasses. Both offer the same static functions, so the two
  // copies of a scene take the same route up to the code being compared.
  template <class Passes>
  void Run() {
    switch (m_Pass) {
      case Pass::PushSwept: Passes::Swept(m_List0, m_Steps, &m_Filters, &m_Handlers); break;
      case Pass::OneListCurrent: Passes::Current(m_List0, &m_Filters, &m_Handlers); break;
      case Pass::TwoListsCurrent: Passes::Current(m_List0, m_List1, &m_Filters, &m_Handlers); break;
      case Pass::TwoListsSwept: Passes::Swept(m_List0, m_List1, m_Steps, &m_Filters, &m_Handlers); break;
    }
    // Written as the last log line, the count is compared along with everything else: a pass that
    // reads a getter once too often fails even if its hits are right.
    m_Log.push_back("getter reads " + std::to_string(m_Reads));
  }

  const std::vector<std::string>& Log() const { return m_Log; }
  const std::array<int, 9>& HitsByKind() const { return m_HitsByKind; }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_Random); }
  float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_Random); }

  ColliderPtr MakeCollider() {
    auto collider = std::make_shared<CollisionCollider2D>();
    // About one collider in eight has no primitives, so the passes also have to cope with empty
    // ones; the others have one to three.
    const int primitives = Uniform(0, 7) == 0 ? 0 : Uniform(1, 3);
    for (int p = 0; p < primitives; ++p) {
      const Vector2 offset{Real(-0.8f, 0.8f), Real(-0.8f, 0.8f)};
      switch (Uniform(0, 3)) {
        // The sizes added are positive, so the second corner lies beyond the first on both axes.
        case 0: collider->AddPrimitive(Rectangle{offset, offset + Vector2{Real(0.2f, 1.5f), Real(0.2f, 1.5f)}}); break;
        case 1: collider->AddPrimitive(Circle2D(offset, Real(0.2f, 1.0f))); break;
        case 2: collider->AddPrimitive(Capsule2D(offset, offset + Vector2{Real(-1, 1), Real(-1, 1)}, Real(0.1f, 0.6f))); break;
        default: collider->AddPrimitive(std::make_shared<InflatedCircle>(Circle2D(offset, Real(0.2f, 0.8f)), &m_Reads)); break;
      }
    }
    const Vector2 pos{Real(0, 7), Real(0, 7)};
    // The previous position differs by up to 1.5 on each axis, which gives the swept passes a
    // movement to step through.
    const Vector2 prev = pos + Vector2{Real(-1.5f, 1.5f), Real(-1.5f, 1.5f)};
    collider->UpdateCollider(pos, prev, Real(0, 360), Real(0, 360));
    collider->UpdatePrimitives();
    return collider;
  }

  // Colliders are named by their index in m_All because the two scenes hold different objects;
  // pointer values would never match between the logs.
  std::string Name(const ColliderPtr& collider) const {
    for (std::size_t i = 0; i < m_All.size(); ++i)
      if (m_All[i] == collider) return "c" + std::to_string(i);
    return "c?";
  }
  std::string Name(const HitInfo2D& hit) const {
    // Finds the primitive by identity, so hits on two equal shapes of one collider stay
    // distinguishable. An index equal to the primitive count would mean it was not found.
    const auto& primitives = hit.GetCollider()->GetPrimitives();
    std::size_t index = 0;
    while (index < primitives.size() && primitives[index] != hit.GetPrimitive()) ++index;
    return Name(hit.GetCollider()) + "." + std::to_string(index) + " at " + Hex(hit.GetHitPos().x) + "," + Hex(hit.GetHitPos().y) + " n " +
           Hex(hit.GetHitNormal().x) + "," + Hex(hit.GetHitNormal().y) + " d " + Hex(hit.GetDistance());
  }

  // Moves a collider somewhere nearby, through one of the ways a game would.
  void MoveOne(int chance) {
    std::uniform_int_distribution<int> roll(0, 99);
    // chance is a percentage: 5 lets rolls 0 to 4 through. The roll is drawn even when nothing
    // moves, so one extra or missing callback shifts the random stream and makes the logs drift
    // apart.
    if (roll(m_Actions) >= chance) return;
    // Picks from all colliders, including those in no list and those of the pair being tested at
    // that moment.
    auto& collider = *m_All[std::uniform_int_distribution<std::size_t>(0, m_All.size() - 1)(m_Actions)];
    const Vector2 step{std::uniform_real_distribution<float>(-1, 1)(m_Actions), std::uniform_real_distribution<float>(-1, 1)(m_Actions)};
    // Half the moves set only the position; the other half also turn the collider by 15 degrees
    // and update its primitives in a separate call, so a pass has to notice both kinds of change.
    if (roll(m_Actions) < 50) {
      collider.SetColliderPosition(collider.GetPosition() + step);
    } else {
      collider.UpdateCollider(collider.GetPosition() + step, collider.GetAngle() + 15.0f);
      collider.UpdatePrimitives();
    }
  }

  void ChangeList() {
    if (!m_ChangeLists) return;
    std::uniform_int_distribution<int> roll(0, 99);
    const int action = roll(m_Actions);
    const auto& some = m_All[std::uniform_int_distribution<std::size_t>(0, m_All.size() - 1)(m_Actions)];
    // An absent collider is added on rolls 0 to 11. A present one is removed on rolls 0 to 23,
    // because a low roll falls through to the second branch. The list thus never gains a duplicate
    // here, and removing an absent collider changes nothing.
    if (action < 12 && !m_List0.Contains(some)) m_List0.Add(some);
    else if (action < 24) m_List0.Remove(some);
  }

  // The call is logged before anything moves, so the entry shows the order of calls. The verdict
  // is drawn last and is true for rolls 20 to 99, four times in five.
  bool Filter(const ColliderPtr& a, const ColliderPtr& b) {
    m_Log.push_back("filter " + Name(a) + " " + Name(b));
    MoveOne(5);
    ChangeList();
    return std::uniform_int_distribution<int>(0, 99)(m_Actions) >= 20;
  }

  void OnHit(const HitInfo2D& a, const HitInfo2D& b) {
    // Log first: the names read the hit's collider and primitives, which the move and list change
    // below may affect.
    m_Log.push_back("hit " + Name(a) + " | " + Name(b));
    // Numbers the ordered shape pair in base three, so shapes 1 and 2 give 1 · 3 + 2 = 5. The nine
    // slots suffice only while shape values stay within 0 to 2.
    const auto kind = static_cast<int>(a.GetPrimitive()->GetShape()) * 3 + static_cast<int>(b.GetPrimitive()->GetShape());
    ++m_HitsByKind[static_cast<std::size_t>(kind)];
    MoveOne(30);
    ChangeList();
  }

  std::mt19937 m_Random;
  std::mt19937 m_Actions;
  Pass m_Pass;
  bool m_ChangeLists = false;
  int m_Steps = 1;
  int m_Reads = 0;
  std::vector<ColliderPtr> m_All;
  CollisionColliderList m_List0;
  CollisionColliderList m_List1;
  CollisionSystem::FilterList m_Filters;
  CollisionSystem::HandlerList m_Handlers;
  std::vector<std::string> m_Log;
  std::array<int, 9> m_HitsByKind{};
};

// Puts the system's overloads under the names Run expects. The filter and handler parameters are
// templates, so their list types need not be repeated here.
struct SystemPasses {
  static void Current(const CollisionColliderList& l, const auto* f, const auto* h) { CollisionSystem::ExecuteCollider2D(l, f, h); }
  static void Current(const CollisionColliderList& l0, const CollisionColliderList& l1, const auto* f, const auto* h) {
    CollisionSystem::ExecuteCollider2D(l0, l1, f, h);
  }
  static void Swept(const CollisionColliderList& l, int n, const auto* f, const auto* h) {
    CollisionSystem::ExecuteCollider2DWithIteration(l, n, f, h);
  }
  static void Swept(const CollisionColliderList& l0, const CollisionColliderList& l1, int n, const auto* f, const auto* h) {
    CollisionSystem::ExecuteCollider2DWithIteration(l0, l1, n, f, h);
  }
};

// Must offer the same four functions as SystemPasses, with the lists in the same order; exchanging
// l0 and l1 in one of them would reverse the pairs in its log.
struct ReferencePasses {
  static void Current(const CollisionColliderList& l, const auto* f, const auto* h) { reference::ExecuteCollider2D(l, f, h); }
  static void Current(const CollisionColliderList& l0, const CollisionColliderList& l1, const auto* f, const auto* h) {
    reference::ExecuteCollider2D(l0, l1, f, h);
  }
  static void Swept(const CollisionColliderList& l, int n, const auto* f, const auto* h) {
    reference::ExecuteCollider2DWithIteration(l, n, f, h);
  }
  static void Swept(const CollisionColliderList& l0, const CollisionColliderList& l1, int n, const auto* f, const auto* h) {
    reference::ExecuteCollider2DWithIteration(l0, l1, n, f, h);
  }
};

struct Case {
  const char* name;
  Pass pass;
  bool filter;
  bool changeLists;
};
// GoogleTest finds this function by argument-dependent lookup and prints the name in failure
// messages instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CollisionPassDifferentialTest : public ::testing::TestWithParam<Case> {};

TEST_P(CollisionPassDifferentialTest, SameFilterCallsAndHitsAsTheReference) {
  const Case& c = GetParam();
  std::array<int, 9> hitsByKind{};
  std::size_t events = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    // Both scenes are built before either runs. They share no colliders, so moves made during one
    // pass cannot reach the other.
    Scene ours(seed, c.pass, c.filter, c.changeLists);
    Scene reference(seed, c.pass, c.filter, c.changeLists);
    ours.Run<SystemPasses>();
    reference.Run<ReferencePasses>();
    // Stops at the first seed that differs and names it, so that single scene can be rebuilt for
    // debugging.
    ASSERT_EQ(ours.Log(), reference.Log()) << "seed " << seed;
    // Counting one side is enough, since equal logs name the same primitives in the same order.
    for (std::size_t k = 0; k < hitsByKind.size(); ++k) hitsByKind[k] += ours.HitsByKind()[k];
    events += ours.Log().size();
  }
  // The scenes are only worth comparing if every shape pair hit somewhere.
  for (std::size_t k = 0; k < hitsByKind.size(); ++k) EXPECT_GT(hitsByKind[k], 0) << "shape pair " << k;
  // Each run logs at least its getter line, 400 in all, so this asks for more than five entries
  // per scene on average.
  EXPECT_GT(events, 2000u);
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Passes, CollisionPassDifferentialTest,
                         ::testing::Values(Case{"PushSwept", Pass::PushSwept, false, false},
                                           Case{"PushSweptFiltered", Pass::PushSwept, true, false},
                                           Case{"PushSweptListsChanging", Pass::PushSwept, false, true},
                                           Case{"PushSweptFilteredListsChanging", Pass::PushSwept, true, true},
                                           Case{"OneListCurrentListsChanging", Pass::OneListCurrent, true, true},
                                           Case{"TwoListsCurrent", Pass::TwoListsCurrent, false, false},
                                           Case{"TwoListsCurrentFiltered", Pass::TwoListsCurrent, true, false},
                                           Case{"TwoListsSwept", Pass::TwoListsSwept, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A shape epoch that moves inside a pair (a handler moving the pair's own colliders) is seen by the
// rest of that pair's primitives, as the reference sees it.
TEST(CollisionPassDifferential, HandlerMovingThePairItsOwnPrimitivesSeeTheMove) {
  // The circles of b sit 0.5 to the right of those of a, so circles of equal index overlap (0.5 is
  // less than the radius sum 2) and crossed ones do not (about 3.04). Two hits would follow if
  // nothing moved. The log is captured by reference and must outlive the handlers.
  const auto build = [](std::vector<std::string>& log) {
    auto a = std::make_shared<CollisionCollider2D>();
    a->AddPrimitive(Circle2D({0, 0}, 1.0f));
    a->AddPrimitive(Circle2D({0, 3}, 1.0f));
    auto b = std::make_shared<CollisionCollider2D>();
    b->AddPrimitive(Circle2D({0, 0}, 1.0f));
    b->AddPrimitive(Circle2D({0, 3}, 1.0f));
    a->UpdateCollider({0, 0});
    b->UpdateCollider({0.5f, 0});
    a->UpdatePrimitives();
    b->UpdatePrimitives();
    auto list = std::make_shared<CollisionColliderList>();
    list->Add(a);
    list->Add(b);
    auto handlers = std::make_shared<CollisionSystem::HandlerList>();
    handlers->Add(CollisionSystem::Collider2DEventHandler([&log, b](const HitInfo2D& h0, const HitInfo2D&) {
      log.push_back(Hex(h0.GetHitPos().x) + "," + Hex(h0.GetHitPos().y));
      // After the move the second circles are 5.5 apart, beyond the radius sum 2. A pass still
      // using shapes read before the handler ran would report them anyway.
      b->SetColliderPosition(b->GetPosition() + Vector2{5, 0});  // away from a's second circle
    }));
    return std::make_tuple(list, handlers, a, b);
  };
  std::vector<std::string> ours, theirs;
  {
    // Each pass gets a freshly built pair, because the handler leaves b displaced.
    auto [list, handlers, a, b] = build(ours);
    CollisionSystem::ExecuteCollider2D(*list, nullptr, handlers.get());
  }
  {
    auto [list, handlers, a, b] = build(theirs);
    reference::ExecuteCollider2D(*list, nullptr, handlers.get());
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 1u);  // the second circle's hit went away with the move
}

}  // namespace
}  // namespace vemlo
