// The terrain plug-in's entry: the four entry points through which the host finds its classes, the
// class directory (four classes; the terrain layers modifier has a descriptor the directory never
// returns), the string table and the module start-up. The library links statically, so the entry
// points are C++ functions of this namespace; LoamcraftPlugin() hands them to the host.
#pragma once

#include "Platform/modelhost/PlugIn.h"

namespace Zint::Loamcraft {

inline constexpr int kNumClasses = 4;

inline constexpr Host::Class_ID kGridImportClassID{0x1135EFE5, 0x46ED9C0C};
inline constexpr Host::Class_ID kTerrainExportClassID{0x0BB1C6BA, 0x5DACB5C7};
inline constexpr Host::Class_ID kQuorinExportClassID{0x0E2872A8, 0x1E503F8F};
inline constexpr Host::Class_ID kQuorinImportClassID{0x23486445, 0x1ED1451A};
inline constexpr Host::Class_ID kTerrainLayersClassID{0x58CD8CAF, 0x19CEEACD};

const char* LibDescription();
int LibNumberClasses();
// The descriptor at that index of the class directory (0 to 3), null for any other index.
Host::ClassDesc* LibClassDesc(int index);
unsigned long LibVersion();
bool DllMain(Host::HINSTANCE instance, unsigned long reason, void* reserved);
Host::PluginEntry LoamcraftPlugin();

// The terrain layers modifier's descriptor, which owns its parameter block description.
Host::ClassDesc2& TerrainLayersClassDesc();

// String table: the string of that number in one shared buffer, or null before the instance handle
// is known or for a number that has no string.
const char* GetString(int id);

// The fixed answers of the four scene classes to the host's descriptive queries.
template <class Base> class TerrainFilePlugIn : public Base {
public:
    TerrainFilePlugIn(const char* ext, const char* desc) : m_ext(ext), m_desc(desc) {}
    int ExtCount() override { return 1; }
    const char* Ext(int n) override { return n == 0 ? m_ext : ""; }
    const char* LongDesc() override { return m_desc; }
    const char* ShortDesc() override { return m_desc; }
    const char* AuthorName() override { return "Quorin tools"; }
    const char* CopyrightMessage() override { return "Quorin tools terrain plug-in"; }
    const char* OtherMessage1() override { return ""; }
    const char* OtherMessage2() override { return ""; }
    unsigned int Version() override { return 100; }
    void ShowAbout(Host::HWND_HOST) override {}

private:
    const char* m_ext;
    const char* m_desc;
};

}  // namespace Zint::Loamcraft
