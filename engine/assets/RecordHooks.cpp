#include "engine/assets/RecordHooks.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Log.h"
#include "engine/LogQuote.h"
#include "engine/assets/DataAsset.h"
#include "engine/types/MemberDescriptions.h"
#include "engine/types/TypeKind.h"
#include "engine/types/TypeTable.h"

namespace engine {

namespace {

// A data asset that is shared by its path rather than held in place by the record that refers to it.
bool IsSharedAsset(const HeldObject& object) {
  const auto* asset = static_cast<DataAsset*>(object.type.AdjustAddress(object.address, Type::Of<DataAsset>()));
  return asset && !asset->AssetPath().empty() && asset->AssetPath().find('#') == std::string::npos;
}

class Walk final : public HeldObjectSink {
 public:
  explicit Walk(internal::RecordVisitor& visitor) : visitor_(visitor) {}

  // Depth first in document order, with a stack of its own: records made in code nest as deep as
  // their maker liked. Each record's held records are queued in order, then taken in that order
  // before the records queued earlier.
  void Run(const HeldObject& root) {
    pending_.push_back({root, true});
    while (!pending_.empty()) {
      const auto [object, is_root] = std::move(pending_.back());
      pending_.pop_back();
      // A value record at the start of its holder shares its address: the class tells them apart.
      if (!object.address || !seen_.insert({object.address, object.type.Index()}).second) continue;
      if (!is_root && IsSharedAsset(object)) continue;
      visitor_.Visit(object);
      const auto first_held = pending_.size();
      for (const auto& field : FieldsToFollow(object.type)) (void)field.VisitHeldIn(object.address, object.keep, *this);
      std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(first_held), pending_.end());
    }
  }
  void Take(HeldObject object) override { pending_.push_back({std::move(object), false}); }

 private:
  struct Pending {
    HeldObject object;
    bool is_root;
  };

  // The serialised fields of a class that can hold records, looked up once per class and walk.
  const std::vector<ListedField>& FieldsToFollow(Type type) {
    const auto [fields, added] = fields_.TryEmplace(type);
    if (added)
      for (auto& field : type.Fields(kInstanceMembers))
        if (field->IsSerialized() && field->HoldsObjects() && field->DeclaredType().Kind() != TypeKind::ObjectReference)
          fields.push_back(std::move(field));
    return fields;
  }

  internal::RecordVisitor& visitor_;
  TypeTable<std::vector<ListedField>> fields_;
  // A place is an address and the index of the class met there.
  using Place = std::pair<const void*, std::size_t>;
  struct PlaceHash {
    std::size_t operator()(const Place& place) const noexcept {
      return std::hash<const void*>{}(place.first) ^ (std::hash<std::size_t>{}(place.second) << 1);
    }
  };
  std::unordered_set<Place, PlaceHash> seen_;
  std::vector<Pending> pending_;
};

// The hooked records of a walk, kept alive until their hooks ran.
class HookedRecords final : public internal::RecordVisitor {
 public:
  HookedRecords(const HeldObject& root, RecordHooks* root_hooks) : root_(root), root_hooks_(root_hooks) {}
  void Visit(const HeldObject& record) override {
    auto* hooks = record.address == root_.address && record.type == root_.type && root_hooks_
                      ? root_hooks_
                      : static_cast<RecordHooks*>(record.type.AdjustAddress(record.address, Type::Of<RecordHooks>()));
    if (hooks) found.push_back({hooks, record.keep});
  }
  struct Found {
    RecordHooks* hooks;
    std::shared_ptr<void> keep;
  };
  std::vector<Found> found;

 private:
  const HeldObject& root_;
  RecordHooks* root_hooks_;
};

template <class Run>
std::size_t RunHooks(const HeldObject& root, RecordHooks* root_hooks, std::string_view where, const char* hook,
                     Run run) {
  HookedRecords records(root, root_hooks);
  internal::VisitRecords(root, records);
  for (const auto& record : records.found) {
    try {
      run(*record.hooks);
    } catch (const std::exception& e) {
      Log::Error(std::string("The ") + hook + " hook of a record in " + QuoteForLog(where) + " failed: " + e.what());
    } catch (...) {
      Log::Error(std::string("The ") + hook + " hook of a record in " + QuoteForLog(where) + " failed.");
    }
  }
  return records.found.size();
}

template <class Run>
std::size_t RunHooksOfTree(const Ref<Entity>& root, std::string_view where, Run run) {
  std::size_t ran = 0;
  // Depth first with a stack of its own (a tree made in code may be deep). Copies: a hook may add
  // or remove components and children; a child destroyed before its turn is passed by.
  std::vector<Ref<Entity>> pending{root};
  while (!pending.empty()) {
    const auto entity = pending.back().Lock();
    pending.pop_back();
    if (!entity) continue;
    const auto components = entity->Components();
    for (const auto& component : components)
      if (component && !component->IsDestroyed()) ran += run(component, where);
    const auto children = entity->Children();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return ran;
}

}  // namespace

std::size_t RunAfterLoadHooksOfTree(const Ref<Entity>& root, std::string_view where) {
  return RunHooksOfTree(root, where, [](const std::shared_ptr<Component>& component, std::string_view w) {
    return RunAfterLoadHooks(component, w);
  });
}

std::size_t RunBeforeSaveHooksOfTree(const Ref<Entity>& root, std::string_view where) {
  return RunHooksOfTree(root, where, [](const std::shared_ptr<Component>& component, std::string_view w) {
    return RunBeforeSaveHooks(component, w);
  });
}

void internal::VisitRecords(const HeldObject& root, RecordVisitor& visitor) { Walk(visitor).Run(root); }

std::size_t RunAfterLoadHooks(const HeldObject& root, RecordHooks* root_hooks, std::string_view where) {
  return RunHooks(root, root_hooks, where, "after-load", [](RecordHooks& hooks) { hooks.AfterLoad(); });
}

std::size_t RunBeforeSaveHooks(const HeldObject& root, RecordHooks* root_hooks, std::string_view where) {
  return RunHooks(root, root_hooks, where, "before-save", [](RecordHooks& hooks) { hooks.BeforeSave(); });
}

}  // namespace engine
