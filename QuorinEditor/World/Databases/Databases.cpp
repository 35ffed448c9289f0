/*
 * Links the object databases to the World code at start-up: registers the commands and the poly
 * shape reader, scans prefabs and poly shapes, and loads the static physics templates.
 */
#include "World/Databases/Databases.h"

#include "World/Databases/PolyShape.h"
#include "World/Databases/StaticPhysicsLoader.h"
#include "World/Databases/WorldTools.h"

#include "World/Visibility/AreaShapeSource.h"

namespace Zint {

// A poly shape's arrays in the form the visibility areas and occluders take.
bool ReadAreaShape(const PolyShape& shape, AreaShapeSource& out)
{
    out.vertices = shape.GetVertices();
    // The vertices are replaced but edges, corners and faces are appended, so out has to come with
    // these lists empty; a reused one would keep the entries of the last shape.
    for (const PolyShape::Edge& e : shape.GetEdges())
        out.edges.push_back({{e.v[0], e.v[1]}, {e.face[0], e.face[1]}});
    for (const PolyShape::Corner& c : shape.GetCorners())
        out.corners.push_back({c.vertex, c.edge});
    for (const PolyShape::Face& f : shape.GetFaces())
        out.faces.push_back({Vector3(f.plane[0], f.plane[1], f.plane[2]), f.plane[3], f.cornerCount, f.firstCorner});
    out.box = Box3(shape.GetBoundsMin(), shape.GetBoundsMax());
    return true;
}

void RegisterWorldDatabases()
{
    RegisterWorldPositionCommands();
    SetPolyShapeReader(ReadAreaShape);
}

std::unique_ptr<PrefabDataBase> LoadPrefabsAndPolyShapes()
{
    auto prefabs = std::make_unique<PrefabDataBase>();
    prefabs->Rescan();
    PolyShapeDB::Scan();
    return prefabs;
}

void LoadStaticPhysicsTemplates() { StaticPhysics::Load(StaticPhysicsTemplates::Get()); }

} // namespace Zint
