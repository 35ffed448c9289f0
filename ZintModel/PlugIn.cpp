#include "ZintModel/PlugIn.h"

#include "ZintModel/ZintModelExport.h"

#include <cstring>
#include <functional>
#include <memory>

namespace Zint::ZintModel {

namespace {

Host::HINSTANCE s_instance = nullptr;
bool s_controlsStarted = false;
char s_stringBuffer[256];

struct StringEntry {
    int id;
    const char* text;
};
constexpr StringEntry kStrings[] = {
    {1, "Zint model exporter: model, skeleton, animation, camera and poly-shape files for the Quorin tools"},
    {2, "File Exporter"},
    {3, "ZintModel"},
    {4, "Parameters"},
    {5, "Spin"},
    {6, "Checkbox"},
    {7, "Zint Model Attributes"},
    {8, "ZintZmf Attributes"},
    {10, "Zmf Material"},
    {11, "Zmf Surface Material"},
    {12, "Zmf Material Attributes"},
    {13, "Zmf Surface Material"},
    {15, "ShaderFx"},
};

// One descriptor of the class directory: its identity and how it makes its class (nothing for a class
// this build does not have yet).
class PluginClassDesc : public Host::ClassDesc2 {
public:
    using Factory = std::function<std::unique_ptr<Host::Animatable>()>;
    PluginClassDesc(Host::SClass_ID sid, Host::Class_ID cid, int nameString, const char* fixedName, int categoryString,
                    const char* internalName, Factory factory)
        : m_sid(sid), m_cid(cid), m_nameString(nameString), m_fixedName(fixedName), m_categoryString(categoryString),
          m_internalName(internalName), m_factory(std::move(factory))
    {
    }
    int IsPublic() const override { return 1; }
    std::unique_ptr<Host::Animatable> Create(bool) override { return m_factory ? m_factory() : nullptr; }
    // The name and category come from the string table each time (null before the module started).
    const char* ClassName() const override { return m_fixedName ? m_fixedName : GetString(m_nameString); }
    Host::SClass_ID SuperClassID() const override { return m_sid; }
    Host::Class_ID ClassID() const override { return m_cid; }
    const char* Category() const override { return m_categoryString ? GetString(m_categoryString) : ""; }
    const char* InternalName() const override { return m_internalName; }
    Host::HINSTANCE HInstance() const override { return s_instance; }
    uint32_t InitialRollupPageState() const override { return 0x7fffffff; }

private:
    Host::SClass_ID m_sid;
    Host::Class_ID m_cid;
    int m_nameString;
    const char* m_fixedName;
    int m_categoryString;
    const char* m_internalName;
    Factory m_factory;
};

PluginClassDesc& Descriptor(int index)
{
    static PluginClassDesc s_descs[kNumClasses] = {
        {Host::SCENE_EXPORT_CLASS_ID, kZintModelClassID, 3, nullptr, 2, "ZintModel",
         [] { return std::make_unique<ZintModelExporter>(); }},
        {Host::UTILITY_CLASS_ID, kZintZmfUtilClassID, 7, nullptr, 2, "ZintZmfUtil", nullptr},
        {Host::CUST_ATTRIB_CLASS_ID, kMatCustAttribClassID, 10, nullptr, 0, "ZmfMatCustAttrib", nullptr},
        {Host::CUST_ATTRIB_CLASS_ID, kCollMatCustAttribClassID, 11, nullptr, 0, "ZmfCollMatCustAttrib", nullptr},
        {Host::SCENE_EXPORT_CLASS_ID, kPolyShapeExportClassID, 0, "PolyShapeExport", 2, "PolyShapeExport", nullptr},
        {Host::SCENE_EXPORT_CLASS_ID, kCameraExportClassID, 0, "ZintCameraExport", 2, "ZintCameraExport", nullptr},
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

unsigned long LibVersion() { return Host::kHostSdkVersion; }

bool DllMain(Host::HINSTANCE instance, unsigned long, void*)
{
    s_instance = instance;
    if (!s_controlsStarted)
        s_controlsStarted = true;  // the UI layer's controls need no start of their own
    return true;
}

Host::HINSTANCE GetModuleInstance() { return s_instance; }

Host::PluginEntry ZintModelPlugin()
{
    Host::PluginEntry e;
    e.LibDescription = &LibDescription;
    e.LibNumberClasses = &LibNumberClasses;
    e.LibClassDesc = &LibClassDesc;
    e.LibVersion = &LibVersion;
    return e;
}

}  // namespace Zint::ZintModel
