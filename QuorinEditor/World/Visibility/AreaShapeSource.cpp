/*
 * Keeps one global reader callback, replaced by each registration, and resets the output before
 * calling it, dropping any earlier contents.
 */
#include "World/Visibility/AreaShapeSource.h"

namespace Zint {

namespace {
PolyShapeReader g_PolyShapeReader = nullptr;
}  // namespace

void SetPolyShapeReader(PolyShapeReader reader) { g_PolyShapeReader = reader; }

bool ReadPolyShape(const PolyShape* shape, AreaShapeSource& out)
{
    out = AreaShapeSource();
    return shape && g_PolyShapeReader && g_PolyShapeReader(*shape, out);
}

}  // namespace Zint
