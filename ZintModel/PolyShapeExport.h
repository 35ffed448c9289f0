// The poly-shape exporter: the host's scene exporter for ".qpoly" files. It writes the first polygon
// mesh of the scene (or of the selection) as an occluder of the model exporter is built, followed by
// its bounding box, into a poly-shape file (chunk "PHSP", version 257).
#pragma once

#include "ZintModel/Occluder.h"
#include "ZintModel/ZintModelExport.h"

#include "Platform/modelhost/PlugIn.h"

#include <memory>

namespace Zint::ZintModel {

class PolyShapeExport : public PlugInSceneExport {
public:
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override { name = "PolyShapeExport"; }
    const char* Ext(int) override { return "qpoly"; }
    const char* LongDesc() override { return "Zint poly-shape file"; }
    const char* ShortDesc() override { return "Zint Poly Shape"; }
    unsigned int Version() override { return 257; }
    // 1 after an attempted export, 0 when no node qualifies ("No polyshape nodes found").
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;

    // False with a warning when the node gives no polygon mesh.
    bool BuildPolyShape(Host::INode* node, Host::Interface* ip);
    // False (nothing reported) when the file cannot be written; an older file then stays.
    bool WritePolyShape(const std::string& path) const;

private:
    std::unique_ptr<Occluder> m_shape;
    Host::Point3 m_min, m_max;
};

}  // namespace Zint::ZintModel
