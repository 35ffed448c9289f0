#include "ZintModel/PolyShapeExport.h"

#include "ZintModel/CameraExport.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/PlugIn.h"

#include "Platform/modelhost/Object.h"
#include "Platform/win32/MessageBox.h"

#include <algorithm>

namespace Zint::ZintModel {

using namespace Host;

Class_ID PolyShapeExport::ClassID() const { return kPolyShapeExportClassID; }

int PolyShapeExport::DoExport(const char* name, ExpInterface* ei, Interface* ip, bool, uint32_t options)
{
    m_result = ExportResult::NothingToExport;
    if (!ip || !ei)
        return 0;
    ip->SetTime(0, true);
    // Targets, hidden nodes, cameras, lights and helpers are passed over.
    FirstNodeEnumerator walk(ip->GetTime(), (options & SCENE_EXPORT_SELECTED) != 0, [](INode* node, TimeValue t) {
        if (node->IsTarget() || node->IsHidden())
            return false;
        const Object* obj = node->EvalWorldState(t).obj;
        if (!obj)
            return false;
        const SClass_ID sid = obj->SuperClassID();
        return sid != CAMERA_CLASS_ID && sid != LIGHT_CLASS_ID && sid != HELPER_CLASS_ID && obj->CanConvertToType(polyObjectClassID);
    });
    INode* node = walk.Find(ei->theScene);
    if (!node) {
        MessageBoxA(ip->GetMAXHWnd(), "No polyshape nodes found", "PolyShapeExport:", MB_OK | MB_ICONERROR);
        return 0;
    }
    m_result = ExportResult::Failed;
    if (BuildPolyShape(node, ip) && WritePolyShape(name ? name : ""))
        m_result = ExportResult::Exported;
    ShowErrorList();
    ClearMessageList();
    m_shape.reset();
    return 1;
}

bool PolyShapeExport::BuildPolyShape(INode* node, Interface* ip)
{
    m_shape = std::make_unique<Occluder>();
    if (!m_shape->Init(node, ip, "object")) {
        m_shape.reset();
        return false;
    }
    m_min = Point3(10000000, 10000000, 10000000);
    m_max = Point3(-10000000, -10000000, -10000000);
    for (const Point3& p : m_shape->vertices)
        for (int c = 0; c < 3; ++c) {
            m_min[c] = std::min(m_min[c], p[c]);
            m_max[c] = std::max(m_max[c], p[c]);
        }
    return true;
}

bool PolyShapeExport::WritePolyShape(const std::string& path) const
{
    if (!m_shape)
        return false;
    OutFile f;
    ChunkWriter chunk(f);
    chunk.Begin("PHSP");
    f.U32(257);
    m_shape->Write(f);
    WritePoint(f, m_max);
    WritePoint(f, m_min);
    chunk.End();
    return f.Save(path);
}

}  // namespace Zint::ZintModel
