/*
 * Stores a read value and returns true only when it lies within the given limits, both ends
 * included. Otherwise the target keeps its old value, a warning naming file and field is logged,
 * and false is returned. The target must therefore hold a usable default before the call.
 */
#include "Kernel/ReadChecks.h"

#include "Kernel/Report.h"

#include <cmath>

namespace Zint {

namespace {

const char* ReadCheckText(const char* text) { return text && *text ? text : "?"; }

} // namespace

bool TakeFiniteInRange(float& value, double read, double lo, double hi, const char* file, const char* field)
{
    // The range is checked as a double so that a float overflow (1e39) is not taken as infinity later.
    if (std::isfinite(read) && read >= lo && read <= hi) {
        // The cast itself is unchecked, so lo and hi must lie within the range of float.
        value = float(read);
        return true;
    }
    LogPrint("WARNING: %s: %s %g is not a number within %g..%g; kept %g", ReadCheckText(file), ReadCheckText(field),
             read, lo, hi, double(value));
    return false;
}

bool TakeIntInRange(int32_t& value, int64_t read, int64_t lo, int64_t hi, const char* file, const char* field)
{
    // The type's own limits are tested too, because lo and hi may be wider: 3000000000 with hi
    // 5000000000 is refused instead of being cut to 32 bits.
    if (read >= lo && read <= hi && read >= INT32_MIN && read <= INT32_MAX) {
        value = int32_t(read);
        return true;
    }
    LogPrint("WARNING: %s: %s %lld is not within %lld..%lld; kept %d", ReadCheckText(file), ReadCheckText(field),
             static_cast<long long>(read), static_cast<long long>(lo), static_cast<long long>(hi), int(value));
    return false;
}

bool TakeIntInRange(uint32_t& value, int64_t read, int64_t lo, int64_t hi, const char* file, const char* field)
{
    // With lo at -10, a read of -1 is still refused; the cast would turn it into 4294967295.
    if (read >= lo && read <= hi && read >= 0 && read <= int64_t(UINT32_MAX)) {
        value = uint32_t(read);
        return true;
    }
    LogPrint("WARNING: %s: %s %lld is not within %lld..%lld; kept %u", ReadCheckText(file), ReadCheckText(field),
             static_cast<long long>(read), static_cast<long long>(lo), static_cast<long long>(hi), unsigned(value));
    return false;
}

bool TakeFiniteVector(Vector3& value, const Vector3& read, float limit, const char* file, const char* field)
{
    const auto inside = [limit](float c) { return std::isfinite(c) && std::fabs(c) <= limit; };
    // All or nothing: with limit 100, (0, -100, 101) is refused because of z, and x and y are not
    // stored either.
    if (inside(read.x) && inside(read.y) && inside(read.z)) {
        value = read;
        return true;
    }
    LogPrint("WARNING: %s: %s (%g %g %g) is not a position within -%g..%g; kept (%g %g %g)", ReadCheckText(file),
             ReadCheckText(field), double(read.x), double(read.y), double(read.z), double(limit), double(limit),
             double(value.x), double(value.y), double(value.z));
    return false;
}

} // namespace Zint
