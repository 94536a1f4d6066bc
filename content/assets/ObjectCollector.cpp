#include "content/assets/ObjectCollector.h"

#include <optional>
#include <unordered_map>

#include "engine/Component.h"
#include "engine/Entity.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeKind.h"

namespace vemlo {

namespace {

using engine::HeldObject;
using engine::Type;
using engine::TypeKind;

// What the walk does with one field, decided once per class and walk.
enum class Step {
  AppendValue,      // declared as a T: its value, also none
  AppendItems,      // a list or array of T: its items that are set
  WalkItems,        // another list or array: each item that is set, one level deeper
  WalkValue,        // a class, a value record or an engine-object reference: one level deeper
};

struct PlannedField {
  engine::ListedField field;
  Step step;
  int nesting = 0;  // lists around the innermost ones (a list of lists: 1), each a level deeper
};

struct PlannedStep {
  Step step;
  int nesting = 0;
};

// How the walk treats objects of one class.
struct Plan {
  bool is_wanted = false;  // a T, derived from T or assignable to it
  bool is_entity = false;
  std::vector<PlannedField> fields;
};

bool IsList(TypeKind kind) { return kind == TypeKind::Sequence || kind == TypeKind::Array; }

// The step for a field, or none when the walk skips it.
std::optional<PlannedStep> StepFor(const engine::FieldDescription& field, Type wanted) {
  const Type declared = field.DeclaredType();
  const TypeKind kind = declared.Kind();
  const Type target = kind == TypeKind::ObjectReference ? declared.ItemType() : declared;
  if (wanted.CanHoldValueOf(target)) return field.HoldsObjects() ? std::optional(PlannedStep{Step::AppendValue}) : std::nullopt;
  switch (kind) {
    case TypeKind::Sequence:
    case TypeKind::Array: {
      // Items of numbers or texts (or lists of them) hold no objects, so such a field is not followed.
      if (!field.HoldsObjects()) return std::nullopt;
      Type item = declared.ItemType();
      int nesting = 0;
      for (; IsList(item.Kind()); ++nesting) item = item.ItemType();
      if (item.Kind() == TypeKind::ObjectReference) item = item.ItemType();
      return PlannedStep{item == wanted ? Step::AppendItems : Step::WalkItems, nesting};
    }
    case TypeKind::Class:
    case TypeKind::Struct:
    case TypeKind::ObjectReference:
      return field.HoldsObjects() ? std::optional(PlannedStep{Step::WalkValue}) : std::nullopt;
    default:
      // numbers, enumerations, texts, builders, interfaces; a list of no fixed element type is
      // only ever a boxed property, never a field
      return std::nullopt;
  }
}

// One walk: the plans of the classes it met, so each class is looked at once.
class Walker {
 public:
  Walker(Type wanted, engine::MemberFilter flags, ObjectCollector::Found& found)
      : wanted_(wanted), flags_(flags), found_(found) {}

  void Visit(const HeldObject& obj, int level) {
    if (level > ObjectCollector::MAX_DEPTH || !obj.address) return;
    const Plan& plan = PlanOf(obj.type);
    if (plan.is_wanted) found_.Append(&obj);
    if (plan.is_entity) {
      const auto& entity = *static_cast<const engine::Entity*>(obj.address);
      if (!entity.IsDestroyed()) {
        VisitComponents(entity, level + 1);
        return;
      }
    }
    for (const auto& planned : plan.fields) VisitField(planned, obj, level);
  }

 private:
  // Hands each object a field holds to the walk, or to the result.
  class Sink final : public engine::HeldObjectSink {
   public:
    Sink(Walker& walker, bool append, int level) : walker_(walker), append_(append), level_(level) {}
    void Take(HeldObject object) override {
      if (append_) walker_.found_.Append(&object);
      else walker_.Visit(object, level_);
    }

   private:
    Walker& walker_;
    bool append_;
    int level_;
  };

  void VisitField(const PlannedField& planned, const HeldObject& obj, int level) {
    switch (planned.step) {
      case Step::AppendValue: {
        Sink sink(*this, true, level);
        if (planned.field.VisitHeldIn(obj.address, obj.keep, sink) == 0) found_.Append(nullptr);
        break;
      }
      case Step::AppendItems: {
        // The innermost lists are objects `nesting` levels deeper, walked only within the limit.
        if (level + planned.nesting > ObjectCollector::MAX_DEPTH) break;
        Sink sink(*this, true, level);
        (void)planned.field.VisitHeldIn(obj.address, obj.keep, sink);
        break;
      }
      case Step::WalkItems:
      case Step::WalkValue: {
        if (level + planned.nesting > ObjectCollector::MAX_DEPTH) break;
        Sink sink(*this, false, level + planned.nesting + 1);
        (void)planned.field.VisitHeldIn(obj.address, obj.keep, sink);
        break;
      }
    }
  }

  // The components of the entity and of its descendants that are active in the hierarchy.
  void VisitComponents(const engine::Entity& entity, int level) {
    for (std::size_t i = 0; i < entity.Components().size(); ++i) {
      const auto& component = entity.Components()[i];
      if (!component || component->IsDestroyed()) continue;
      Visit(engine::internal::DescribeHeld(component.get(), std::shared_ptr<void>(component, component.get())), level);
    }
    for (std::size_t i = 0; i < entity.ChildCount(); ++i) {
      const auto child = entity.Child(i).Lock();
      if (child && child->ActiveInTree()) VisitComponents(*child, level);
    }
  }

  const Plan& PlanOf(Type type) {
    // Objects of one class tend to come in runs (the items of a list).
    if (type.TypeInfo() == last_type_) return *last_plan_;
    const auto [it, added] = plans_.try_emplace(type.TypeInfo());
    last_type_ = type.TypeInfo();
    last_plan_ = &it->second;
    if (!added) return it->second;
    Plan& plan = it->second;
    plan.is_wanted = wanted_.CanHoldValueOf(type);
    plan.is_entity = type == Type::Of<engine::Entity>();
    for (auto& field : type.Fields(flags_))
      if (const auto step = StepFor(field.Info(), wanted_)) plan.fields.push_back({std::move(field), step->step, step->nesting});
    return plan;
  }

  Type wanted_;
  engine::MemberFilter flags_;
  ObjectCollector::Found& found_;
  std::unordered_map<const std::type_info*, Plan> plans_;  // a node map: plans stay put
  const std::type_info* last_type_ = nullptr;
  const Plan* last_plan_ = nullptr;
};

}  // namespace

void ObjectCollector::Walk(Type wanted, const HeldObject& obj, engine::MemberFilter flags, int level, Found& found) {
  Walker(wanted, flags, found).Visit(obj, level);
}

}  // namespace vemlo
