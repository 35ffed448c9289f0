// The registry of custom parameter kinds.
#include "World/Brushes/BrushCustomParams.h"

#include <strings.h>

#include <cstring>

namespace Zint {

namespace {

struct KindRow {
    const char* name;
    CustomParamsFactory factory;
};

KindRow g_Kinds[] = {
    {"Door", nullptr},        {"Wirecutter", nullptr}, {"Water", nullptr},         {"VolumeFog", nullptr},
    {"EnvSample", nullptr},   {"VisAreaProxy", nullptr}, {"AnimFrame", nullptr},   {"ExplodeTri", nullptr},
    {"Cloth", nullptr},       {"ScriptPhys", nullptr}, {"ActionMap", nullptr},     {"PlayAnimation", nullptr},
    {"Lift", nullptr},        {"LightSwitch", nullptr}, {"ReflectionSample", nullptr},
};

} // namespace

int GetCustomParamsKindCount() { return int(sizeof g_Kinds / sizeof g_Kinds[0]); }

const char* GetCustomParamsKindName(int index)
{
    return index >= 0 && index < GetCustomParamsKindCount() ? g_Kinds[index].name : nullptr;
}

bool SetCustomParamsFactory(const char* kindName, CustomParamsFactory factory)
{
    if (!kindName)
        return false;
    for (KindRow& row : g_Kinds)
        if (std::strcmp(row.name, kindName) == 0) {
            row.factory = factory;
            return true;
        }
    return false;
}

std::unique_ptr<IBrushCustomParams> CreateCustomParams(const char* kindName)
{
    if (!kindName)
        return nullptr;
    for (const KindRow& row : g_Kinds)
        if (strcasecmp(row.name, kindName) == 0)
            return row.factory ? row.factory() : nullptr;
    return nullptr;
}

} // namespace Zint
