#pragma once
// Types that let generic code name a number kind or a compile-time integer as a type argument:
// integer constants as types, marker interfaces for scalars and 2D and 3D vectors, thin wrappers of the
// engine's float and vector types that carry the markers, and generic wrappers over any marked type.
//
// Every wrapper holds exactly the value it was given and gives it back unchanged, bit for bit.

#include <concepts>

#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace vemlo {

// The interface of a compile-time constant of type T: an empty type whose Value() gives the number.
template <class T>
struct IConstant {};

// C is a constant of type T.
template <class C, class T>
concept ConstantOf = std::derived_from<C, IConstant<T>> && requires {
  { C::Value() } -> std::same_as<T>;
};

template <int N>
struct IntConstant : IConstant<int> {
  [[nodiscard]] static constexpr int Value() noexcept { return N; }
};

// The integers 0 to 64 as types (a fixed-point type takes the position of its binary point this way).
struct ConstantInt {
  using _0 = IntConstant<0>; using _1 = IntConstant<1>; using _2 = IntConstant<2>; using _3 = IntConstant<3>;
  using _4 = IntConstant<4>; using _5 = IntConstant<5>; using _6 = IntConstant<6>; using _7 = IntConstant<7>;
  using _8 = IntConstant<8>; using _9 = IntConstant<9>; using _10 = IntConstant<10>; using _11 = IntConstant<11>;
  using _12 = IntConstant<12>; using _13 = IntConstant<13>; using _14 = IntConstant<14>; using _15 = IntConstant<15>;
  using _16 = IntConstant<16>; using _17 = IntConstant<17>; using _18 = IntConstant<18>; using _19 = IntConstant<19>;
  using _20 = IntConstant<20>; using _21 = IntConstant<21>; using _22 = IntConstant<22>; using _23 = IntConstant<23>;
  using _24 = IntConstant<24>; using _25 = IntConstant<25>; using _26 = IntConstant<26>; using _27 = IntConstant<27>;
  using _28 = IntConstant<28>; using _29 = IntConstant<29>; using _30 = IntConstant<30>; using _31 = IntConstant<31>;
  using _32 = IntConstant<32>; using _33 = IntConstant<33>; using _34 = IntConstant<34>; using _35 = IntConstant<35>;
  using _36 = IntConstant<36>; using _37 = IntConstant<37>; using _38 = IntConstant<38>; using _39 = IntConstant<39>;
  using _40 = IntConstant<40>; using _41 = IntConstant<41>; using _42 = IntConstant<42>; using _43 = IntConstant<43>;
  using _44 = IntConstant<44>; using _45 = IntConstant<45>; using _46 = IntConstant<46>; using _47 = IntConstant<47>;
  using _48 = IntConstant<48>; using _49 = IntConstant<49>; using _50 = IntConstant<50>; using _51 = IntConstant<51>;
  using _52 = IntConstant<52>; using _53 = IntConstant<53>; using _54 = IntConstant<54>; using _55 = IntConstant<55>;
  using _56 = IntConstant<56>; using _57 = IntConstant<57>; using _58 = IntConstant<58>; using _59 = IntConstant<59>;
  using _60 = IntConstant<60>; using _61 = IntConstant<61>; using _62 = IntConstant<62>; using _63 = IntConstant<63>;
  using _64 = IntConstant<64>;
};

// Marker interfaces, without members.
struct ISingle {};
struct IVector2 {};
struct IVector3 {};

struct EngineSingle : ISingle {
  float m_single = 0.0f;

  constexpr EngineSingle() = default;
  constexpr EngineSingle(float val) : m_single(val) {}  // NOLINT(google-explicit-constructor)
  constexpr operator float() const { return m_single; }  // NOLINT(google-explicit-constructor)
};

struct EngineVector2 : IVector2 {
  engine::Vector2 m_vector2;

  constexpr EngineVector2() = default;
  constexpr EngineVector2(const engine::Vector2& vec2) : m_vector2(vec2) {}  // NOLINT(google-explicit-constructor)
  constexpr operator engine::Vector2() const { return m_vector2; }  // NOLINT(google-explicit-constructor)
};

// Converts back to the engine's vector only on request.
struct EngineVector3 : IVector3 {
  engine::Vector3 m_vector3;

  constexpr EngineVector3() = default;
  constexpr EngineVector3(const engine::Vector3& vec3) : m_vector3(vec3) {}  // NOLINT(google-explicit-constructor)
  constexpr explicit operator engine::Vector3() const { return m_vector3; }
};

template <class T>
  requires std::derived_from<T, ISingle>
struct SingleWrapper : ISingle {
  T m_single{};

  constexpr SingleWrapper() = default;
  constexpr SingleWrapper(T val) : m_single(val) {}  // NOLINT(google-explicit-constructor)
  constexpr operator T() const { return m_single; }  // NOLINT(google-explicit-constructor)
};

template <class T>
  requires std::derived_from<T, IVector2>
struct Vector2Wrapper : IVector2 {
  T m_vector2{};

  constexpr Vector2Wrapper() = default;
  constexpr Vector2Wrapper(T val) : m_vector2(val) {}  // NOLINT(google-explicit-constructor)
  constexpr operator T() const { return m_vector2; }  // NOLINT(google-explicit-constructor)
};

// Converts back to T only on request.
template <class T>
  requires std::derived_from<T, IVector3>
struct Vector3Wrapper : IVector3 {
  T m_vector3{};

  constexpr Vector3Wrapper() = default;
  constexpr Vector3Wrapper(T val) : m_vector3(val) {}  // NOLINT(google-explicit-constructor)
  constexpr explicit operator T() const { return m_vector3; }
};

}  // namespace vemlo
