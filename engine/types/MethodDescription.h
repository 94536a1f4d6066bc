#pragma once
// What the run-time type facility knows of a registered class's methods: a name, whether it is
// static and whether it is public. A C++ program cannot list its methods by itself, so a class's
// methods are declared when it is registered. The member filter selects methods, fields and
// properties alike.

#include <string>

namespace engine {

enum class MemberFilter : unsigned { None = 0, Instance = 1, Static = 2, Public = 4, NonPublic = 8 };

constexpr MemberFilter operator|(MemberFilter a, MemberFilter b) noexcept {
  return static_cast<MemberFilter>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(MemberFilter flags, MemberFilter flag) noexcept {
  return (static_cast<unsigned>(flags) & static_cast<unsigned>(flag)) != 0;
}
// Every instance member, public or not.
inline constexpr MemberFilter kInstanceMembers = MemberFilter::Instance | MemberFilter::Public | MemberFilter::NonPublic;

struct MethodDescription {
  std::string Name;
  bool IsStatic = false;
  bool IsPublic = true;

  // Whether a lookup with `flags` lists this method: one of Instance / Static must match, and one
  // of Public / NonPublic.
  [[nodiscard]] bool Matches(MemberFilter flags) const noexcept {
    const bool kind = HasFlag(flags, IsStatic ? MemberFilter::Static : MemberFilter::Instance);
    const bool access = HasFlag(flags, IsPublic ? MemberFilter::Public : MemberFilter::NonPublic);
    return kind && access;
  }

  friend bool operator==(const MethodDescription&, const MethodDescription&) = default;
};

}  // namespace engine
