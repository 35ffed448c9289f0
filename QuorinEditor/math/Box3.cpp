/*
 * Encloses a transformed box without visiting its eight corners: each output axis starts at the
 * translation and adds the smaller and larger product per input axis.
 */
#include "math/Box3.h"

#include "math/Matrix.h"

namespace Zint {

void Box3::Transform(const Box3& box, const Matrix& m)
{
    const Box3 src = box;   // box may be this
    float lo[3], hi[3];
    const float bmin[3] = {src.min.x, src.min.y, src.min.z};
    const float bmax[3] = {src.max.x, src.max.y, src.max.z};
    for (int c = 0; c < 3; ++c) {
        lo[c] = hi[c] = m.m[3][c];
        for (int r = 0; r < 3; ++r) {
            const float a = m.m[r][c] * bmin[r];
            const float b = m.m[r][c] * bmax[r];
            // A negative element swaps the ends: -2 over 1..3 adds -6 to lo.
            lo[c] += a < b ? a : b;
            hi[c] += a < b ? b : a;
        }
    }
    min = {lo[0], lo[1], lo[2]};
    max = {hi[0], hi[1], hi[2]};
}

} // namespace Zint
