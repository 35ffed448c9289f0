#include "Loamcraft/PlugIn.h"

#include "Loamcraft/GridImport.h"
#include "Loamcraft/QuorinExport.h"
#include "Loamcraft/QuorinImport.h"
#include "Loamcraft/TerrainExport.h"
#include "Loamcraft/TerrainLayers.h"

#include <cstring>
#include <functional>
#include <memory>

namespace Zint::Loamcraft {

namespace {

Host::HINSTANCE s_instance = nullptr;
bool s_controlsStarted = false;
char s_stringBuffer[256];

struct StringEntry {
    int id;
    const char* text;
};
constexpr StringEntry kStrings[] = {
    {1, "Zint Terrain"},
    {3, "Loamcraft"},
    {4, "Terrain Layers"},
    {5, "Selected"},
    {6, "TerrainLayers"},
};

class PluginClassDesc : public Host::ClassDesc2 {
public:
    using Factory = std::function<std::unique_ptr<Host::Animatable>()>;
    PluginClassDesc(Host::SClass_ID sid, Host::Class_ID cid, int nameString, const char* fixedName, const char* category,
                    const char* internalName, Factory factory)
        : m_sid(sid), m_cid(cid), m_nameString(nameString), m_fixedName(fixedName), m_category(category),
          m_internalName(internalName), m_factory(std::move(factory))
    {
    }
    int IsPublic() const override { return 1; }
    std::unique_ptr<Host::Animatable> Create(bool) override { return m_factory ? m_factory() : nullptr; }
    const char* ClassName() const override { return m_fixedName ? m_fixedName : GetString(m_nameString); }
    Host::SClass_ID SuperClassID() const override { return m_sid; }
    Host::Class_ID ClassID() const override { return m_cid; }
    // String 2 does not exist: the categories asked of it are null.
    const char* Category() const override { return m_category; }
    const char* InternalName() const override { return m_internalName; }
    Host::HINSTANCE HInstance() const override { return s_instance; }

private:
    Host::SClass_ID m_sid;
    Host::Class_ID m_cid;
    int m_nameString;
    const char* m_fixedName;
    const char* m_category;
    const char* m_internalName;
    Factory m_factory;
};

template <class T> PluginClassDesc::Factory Make()
{
    return [] { return std::make_unique<T>(); };
}

PluginClassDesc& Descriptor(int index)
{
    static PluginClassDesc s_descs[kNumClasses + 1] = {
        {Host::SCENE_IMPORT_CLASS_ID, kGridImportClassID, 3, nullptr, nullptr, "Loamcraft", Make<GridImport>()},
        {Host::SCENE_EXPORT_CLASS_ID, kTerrainExportClassID, 0, "TerrainExport", "Exporters", "TerrainExport",
         Make<TerrainExport>()},
        {Host::SCENE_EXPORT_CLASS_ID, kQuorinExportClassID, 0, "QuorinTerrainExport", "Exporters", "QuorinTerrainExport",
         Make<QuorinExport>()},
        {Host::SCENE_IMPORT_CLASS_ID, kQuorinImportClassID, 0, "QuorinLoamcraft", nullptr, "QuorinLoamcraft",
         Make<QuorinImport>()},
        {Host::OSM_CLASS_ID, kTerrainLayersClassID, 6, nullptr, nullptr, "TerrainLayers", Make<TerrainLayers>()},
    };
    return s_descs[index];
}

}  // namespace

const char* GetString(int id)
{
    if (!s_instance)
        return nullptr;
    for (const StringEntry& e : kStrings)
        if (e.id == id) {
            std::strncpy(s_stringBuffer, e.text, sizeof s_stringBuffer - 1);
            s_stringBuffer[sizeof s_stringBuffer - 1] = 0;
            return s_stringBuffer;
        }
    return nullptr;
}

const char* LibDescription() { return GetString(1); }

int LibNumberClasses() { return kNumClasses; }

Host::ClassDesc* LibClassDesc(int index)
{
    if (index < 0 || index >= kNumClasses)
        return nullptr;
    return &Descriptor(index);
}

Host::ClassDesc2& TerrainLayersClassDesc()
{
    PluginClassDesc& d = Descriptor(kNumClasses);
    if (d.NumParamBlockDescs() == 0)
        d.AddParamBlockDesc(TerrainLayersBlockDesc());
    return d;
}

unsigned long LibVersion() { return Host::kHostSdkVersion; }

bool DllMain(Host::HINSTANCE instance, unsigned long, void*)
{
    s_instance = instance;
    TerrainLayersClassDesc();  // the modifier's parameter block description
    if (!s_controlsStarted)
        s_controlsStarted = true;  // the UI layer's controls need no start of their own
    return true;
}

Host::PluginEntry LoamcraftPlugin()
{
    Host::PluginEntry e;
    e.LibDescription = &LibDescription;
    e.LibNumberClasses = &LibNumberClasses;
    e.LibClassDesc = &LibClassDesc;
    e.LibVersion = &LibVersion;
    return e;
}

}  // namespace Zint::Loamcraft
