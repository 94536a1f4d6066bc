#pragma once
// Gathers every object of a wanted class T that an object graph reaches through its fields, on the
// run-time type facility: the root itself when it is a T, fields declared as T, the items of lists
// of T, and what a walk bounded by MAX_DEPTH finds in arrays, lists, nested objects and the
// components of live scene entities. A host uses it to find, say, the weak references that scene
// content holds; nothing in the framework calls it.
//
// What the walk sees is what the classes registered (TypeDeclaration): the fields of an object's
// actual class when that is registered, selected by the caller's member filter at every level, in
// the order the type lists them. An object is a T when its class is T or was registered with T
// among its bases (at any remove). Kinds, in the order each field is tested:
//   declared as T (or a class derived from T)  its value, also an empty one (one empty entry)
//   a list or an array of exactly T or Ref<T>  its items that are set, not walked
//   any other list or array                    each item that is set, walked one level deeper
//   a list or an array of lists (or arrays)    each inner list is an object one level deeper
//                                              than the list holding it, read as a field of its
//                                              kind: its items appended or walked as above
//   a class, a value record, a Ref<X>          its value, walked one level deeper
//   anything else                              skipped: numbers, enumerations, texts, builders,
//                                              interfaces, unreadable fields
// A map is a class whose fields nobody registers: the walk enters it and finds nothing, so neither
// its keys nor its values are visited. An interface-typed field that is not a T is not entered.
// Lists of lists are not entered.
//
// A live entity (not destroyed) stands for its components: those on the entity itself, then those
// of its descendants that are active in the hierarchy, depth first, each one level deeper; its own
// fields are not walked. A destroyed entity is walked as any object. Duplicates and empty entries
// stay in the result; a cycle ends only at the depth limit. Objects held by value are handed back
// as pointers that share ownership with the object holding them.
//
// Main thread (or whichever thread owns the graph); registration must be over.

#include <memory>
#include <type_traits>
#include <vector>

#include "engine/types/HeldObjects.h"
#include "engine/types/MethodDescription.h"
#include "engine/types/Type.h"

namespace vemlo {

class ObjectCollector {
 public:
  // The deepest level still walked; the root is level 0, so eight levels in all.
  static constexpr int MAX_DEPTH = 7;

  template <class T>
  using List = std::vector<std::shared_ptr<T>>;

  // Walks from `obj` at level 0 and appends what it finds to `list`, which it returns.
  template <class T, class R>
  static List<T>& CollectFromField(const std::shared_ptr<R>& obj, engine::MemberFilter flags, List<T>& list) {
    return CollectFromField<T>(engine::HeldObjectOf(obj), flags, list, 0);
  }
  // The same into a new list.
  template <class T, class R>
  [[nodiscard]] static List<T> CollectFromField(const std::shared_ptr<R>& obj, engine::MemberFilter flags) {
    List<T> list;
    CollectFromField<T>(engine::HeldObjectOf(obj), flags, list, 0);
    return list;
  }
  // The walk of one object met at `level` (HeldObjects.h describes it; an empty one adds nothing).
  template <class T>
  static List<T>& CollectFromField(const engine::HeldObject& obj, engine::MemberFilter flags, List<T>& list,
                                   int level) {
    static_assert(std::is_class_v<T>, "the collector gathers objects of a class");
    Appender<T> append(list);
    Walk(engine::Type::Of<T>(), obj, flags, level, append);
    return list;
  }

  // What the untyped walk hands over: an object that is a T (or none), seen as the T.
  class Found {
   public:
    virtual void Append(const engine::HeldObject* object) = 0;

   protected:
    ~Found() = default;
  };

 private:
  template <class T>
  class Appender final : public Found {
   public:
    explicit Appender(List<T>& list) : list_(list) {}
    void Append(const engine::HeldObject* object) override {
      if (!object) {
        list_.emplace_back();
        return;
      }
      void* as_t = object->type.AdjustAddress(object->address, engine::Type::Of<T>());
      list_.push_back(as_t ? std::shared_ptr<T>(object->keep, static_cast<T*>(as_t)) : nullptr);
    }

   private:
    List<T>& list_;
  };

  static void Walk(engine::Type wanted, const engine::HeldObject& obj, engine::MemberFilter flags, int level,
                   Found& found);
};

}  // namespace vemlo
