/*
 * Adds one set of bake counters into another, field by field, so batches that counted on their own
 * can be totalled. A counter missing here would drop out of the total.
 */
#include "PhotonRender/BakeContext.h"

namespace Zint {

BakeStatistics& BakeStatistics::operator+=(const BakeStatistics& o)
{
    m_LumelsRendered += o.m_LumelsRendered;
    m_PhotonsStored += o.m_PhotonsStored;
    m_Unused2 += o.m_Unused2;
    m_PrimaryRays += o.m_PrimaryRays;
    m_ReflectionRays += o.m_ReflectionRays;
    m_ShadowRays += o.m_ShadowRays;
    m_PhotonRays += o.m_PhotonRays;
    m_PrimaryGatherRays += o.m_PrimaryGatherRays;
    m_SecondaryGatherRays += o.m_SecondaryGatherRays;
    m_Unused9 += o.m_Unused9;
    m_Unused10 += o.m_Unused10;
    return *this;
}

} // namespace Zint
