// Values read from files and profiles: a number is taken only when it is finite and in its range;
// otherwise a warning names the file and the field and the value in hand (the default or the old
// value) stays.
#pragma once

#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

// Takes `read` into `value` when it is finite and within lo..hi; otherwise logs
// "WARNING: <file>: <field> <read> is not a number within lo..hi; kept <value>" and leaves `value`.
bool TakeFiniteInRange(float& value, double read, double lo, double hi, const char* file, const char* field);

// The same for whole numbers (a count, an amount) read as a wider integer.
bool TakeIntInRange(int32_t& value, int64_t read, int64_t lo, int64_t hi, const char* file, const char* field);
bool TakeIntInRange(uint32_t& value, int64_t read, int64_t lo, int64_t hi, const char* file, const char* field);

// All three components finite and within -limit..limit, or none taken.
bool TakeFiniteVector(Vector3& value, const Vector3& read, float limit, const char* file, const char* field);

// The limit of a coordinate read from a file: anything further out is damage, not a place.
inline constexpr float kReadCoordinateLimit = 1.0e7f;

} // namespace Zint
