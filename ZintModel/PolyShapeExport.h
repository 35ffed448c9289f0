// The poly-shape exporter: the host's scene exporter for ".qpoly" files. It writes the first polygon
// mesh of the scene (or of the selection) as an occluder of the model exporter is built, followed by
// its bounding box, into a poly-shape file (chunk "PHSP", version 257).
#pragma once

#include "ZintModel/Occluder.h"
#include "ZintModel/ZintModelExport.h"

#include "Platform/modelhost/PlugIn.h"

#include <memory>

namespace Zint::ZintModel {

class PolyShapeExport : public Host::SceneExport {
public:
    Host::Class_ID ClassID() const override;
    void GetClassName(std::string& name) const override { name = "PolyShapeExport"; }
    int ExtCount() override { return 1; }
    const char* Ext(int) override { return "qpoly"; }
    const char* LongDesc() override { return "Zint poly-shape file"; }
    const char* ShortDesc() override { return "Zint Poly Shape"; }
    const char* AuthorName() override { return "Zint tools"; }
    const char* CopyrightMessage() override { return "Part of the Quorin level tools"; }
    const char* OtherMessage1() override { return ""; }
    const char* OtherMessage2() override { return ""; }
    unsigned int Version() override { return 257; }
    void ShowAbout(Host::HWND_HOST) override {}
    bool SupportsOptions(int, uint32_t) override { return true; }
    // 1 after an attempted export, 0 when no node qualifies ("No polyshape nodes found").
    int DoExport(const char* name, Host::ExpInterface* ei, Host::Interface* ip, bool suppressPrompts = false,
                 uint32_t options = 0) override;
    ExportResult LastResult() const { return m_result; }

    // False with a warning when the node gives no polygon mesh.
    bool BuildPolyShape(Host::INode* node, Host::Interface* ip);
    // False (nothing reported) when the file cannot be written; an older file then stays.
    bool WritePolyShape(const std::string& path) const;

private:
    std::unique_ptr<Occluder> m_shape;
    Host::Point3 m_min, m_max;
    ExportResult m_result = ExportResult::None;
};

}  // namespace Zint::ZintModel
