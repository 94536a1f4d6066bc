#pragma once
// The engine's single-precision value types in one include.

#include "engine/math/Color.h"
#include "engine/math/Scalar.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
