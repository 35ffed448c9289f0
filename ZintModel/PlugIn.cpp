/*
 * Offers the host the plug-in's exporter, utility and attribute classes. ZintModelPlugin packs
 * four entry functions, through which the host can get the class count and then each descriptor by
 * index. DllMain must have stored a non-null instance handle before any string can be read: until
 * then GetString returns null, and LibDescription with it.
 */
#include "ZintModel/PlugIn.h"

#include "ZintModel/AttribUtility.h"
#include "ZintModel/CameraExport.h"
#include "ZintModel/MaterialAttribs.h"
#include "ZintModel/PolyShapeExport.h"
#include "ZintModel/ZintModelExport.h"

#include <iterator>

namespace Zint::ZintModel {

namespace {

// The descriptors keep the address of this variable, not its value, so a table built before
// DllMain runs still sees the handle once it is set.
Host::HINSTANCE s_instance = nullptr;
bool s_controlsStarted = false;
char s_stringBuffer[256];

// Strings are found by their number, not by position, so gaps such as 9 and 14 do no harm.
constexpr Host::PluginString kStrings[] = {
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

using Text = Host::FactoryClassDesc::Text;
constexpr Text kNoCategory{"", 0};
constexpr Text kExporters{nullptr, 2};

// The table is built at the first call and then kept, so addresses handed to the host stay valid.
// A row's position is its class index, and kNumClasses must match the row count. A text is either
// a literal with number 0 or null with a string number: {nullptr, 3} stands for "ZintModel". The
// index is not checked here; LibClassDesc does that first.
Host::FactoryClassDesc& Descriptor(int index)
{
    static Host::FactoryClassDesc s_descs[kNumClasses] = {
        {Host::SCENE_EXPORT_CLASS_ID, kZintModelClassID, {nullptr, 3}, kExporters, "ZintModel", &s_instance, &GetString,
         Host::MakeFactory<ZintModelExporter>()},
        {Host::UTILITY_CLASS_ID, kZintZmfUtilClassID, {nullptr, 7}, kExporters, "ZintZmfUtil", &s_instance, &GetString,
         Host::MakeFactory<ZintZmfUtil>()},
        {Host::CUST_ATTRIB_CLASS_ID, kMatCustAttribClassID, {nullptr, 10}, kNoCategory, "ZmfMatCustAttrib", &s_instance,
         &GetString, Host::MakeFactory<MatCustAttrib>()},
        {Host::CUST_ATTRIB_CLASS_ID, kCollMatCustAttribClassID, {nullptr, 11}, kNoCategory, "ZmfCollMatCustAttrib",
         &s_instance, &GetString, Host::MakeFactory<CollMatCustAttrib>()},
        {Host::SCENE_EXPORT_CLASS_ID, kPolyShapeExportClassID, {"PolyShapeExport", 0}, kExporters, "PolyShapeExport",
         &s_instance, &GetString, Host::MakeFactory<PolyShapeExport>()},
        {Host::SCENE_EXPORT_CLASS_ID, kCameraExportClassID, {"ZintCameraExport", 0}, kExporters, "ZintCameraExport",
         &s_instance, &GetString, Host::MakeFactory<CameraExport>()},
    };
    return s_descs[index];
}

}  // namespace

const char* GetString(int id)
{
    return s_instance ? Host::FindPluginString(kStrings, std::size(kStrings), id, s_stringBuffer, sizeof s_stringBuffer) : nullptr;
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
