// The model exporter plug-in's entry: the four entry points through which the host finds its classes,
// the class directory with the identity of each class, the string table and the module start-up.
// The library links statically, so the entry points are C++ functions of this namespace;
// ZintModelPlugin() hands them to the host's class directory.
#pragma once

#include "Platform/modelhost/PlugIn.h"

namespace Zint::ZintModel {

inline constexpr int kNumClasses = 6;

// Class ids of the plug-in's classes.
inline constexpr Host::Class_ID kZintModelClassID{0x0EE18098, 0x0B9B93A2};
inline constexpr Host::Class_ID kZintZmfUtilClassID{0x1C33BE45, 0x5E3005A8};
inline constexpr Host::Class_ID kMatCustAttribClassID{0x79CD4625, 0x4C98767B};
inline constexpr Host::Class_ID kCollMatCustAttribClassID{0x06E15A09, 0x386931EF};
inline constexpr Host::Class_ID kPolyShapeExportClassID{0x617A3255, 0x4F6E4499};
inline constexpr Host::Class_ID kCameraExportClassID{0x09B218C7, 0x66AC677B};

const char* LibDescription();
int LibNumberClasses();
// The descriptor at that index of the class directory, null for any other index.
Host::ClassDesc* LibClassDesc(int index);
unsigned long LibVersion();
// Stores the instance handle at every call; the first call also starts the host's custom controls
// and the common controls. Always true.
bool DllMain(Host::HINSTANCE instance, unsigned long reason, void* reserved);
Host::HINSTANCE GetModuleInstance();

// The entry points for the host (Host::ClassDirectory::LoadPlugin).
Host::PluginEntry ZintModelPlugin();

// String table: the string of that number in one shared buffer (each call overwrites it), or null
// before the instance handle is known or for a number that has no string.
const char* GetString(int id);

}  // namespace Zint::ZintModel
