/*
 * Exports a scene node that can become a polygon object as one shape file with its bounds.
 * DoExport hands ExportFirstNode a node filter, a build step and a write step; the last two share
 * m_shape, m_min and m_max, so a build must succeed before a write can.
 */
#include "ZintModel/PolyShapeExport.h"

#include "ZintModel/SceneEnumerator.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/PlugIn.h"

#include "Platform/modelhost/Object.h"

#include <algorithm>

namespace Zint::ZintModel {

using namespace Host;

Class_ID PolyShapeExport::ClassID() const { return kPolyShapeExportClassID; }

int PolyShapeExport::DoExport(const char* name, ExpInterface* ei, Interface* ip, bool, uint32_t options)
{
    const std::string path = name ? name : "";
    // Targets, hidden nodes, cameras, lights and helpers are passed over.
    const int answer = ExportFirstNode(
        ei, ip, options,
        [](INode* node, TimeValue t) {
            if (node->IsTarget() || node->IsHidden())
                return false;
            // A node without an object gets 0 here and is refused by the obj test below.
            const Object* obj = node->EvalWorldState(t).obj;
            const SClass_ID sid = obj ? obj->SuperClassID() : 0;
            return obj && sid != CAMERA_CLASS_ID && sid != LIGHT_CLASS_ID && sid != HELPER_CLASS_ID &&
                   obj->CanConvertToType(polyObjectClassID);
        },
        "No polyshape nodes found", "PolyShapeExport:", [&](INode* node) { return BuildPolyShape(node, ip); },
        [&] { return WritePolyShape(path); }, m_result);
    // The mesh serves one export only, so it is freed whatever the answer.
    m_shape.reset();
    return answer;
}

bool PolyShapeExport::BuildPolyShape(INode* node, Interface* ip)
{
    m_shape = std::make_unique<Occluder>();
    if (!m_shape->Init(node, ip, "object")) {
        m_shape.reset();
        return false;
    }
    // The bounds start inverted so that the first vertex replaces both: with x values 2 and 5, the
    // minimum goes from 10000000 to 2, and the maximum from -10000000 to 2 and then 5.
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
    // The chunk must be closed before Save writes the file.
    chunk.End();
    return f.Save(path);
}

}  // namespace Zint::ZintModel
