// Tag points: the kind registry, the store and mission records, the property rows and the drawing.
#include "World/Objects/TagPoints/TagPointObject.h"

#include "World/Objects/PropertyGridRows.h"
#include "World/Objects/TagPoints/TagPointKinds.h"

#include "World/World.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderableBuffer.h"

#include <map>

namespace Zint {

namespace {

// Maps each tag point kind to the function that makes it, and gives the plain tag point its
// storage, export, property and drawing behaviour. The class factory calls MakeTagPoint, which
// asks Create to look the kind up in the shared map and falls back to a plain object. A kind must
// therefore be registered before objects of it are created or loaded. Property edits act on the
// World's whole selection, not just on the object that receives the call.
std::map<uint32_t, TagPointObject::Maker>& Makers()
{
    // Built on first use, so a kind can register during static initialisation of another file
    // without depending on its order.
    static std::map<uint32_t, TagPointObject::Maker> makers;
    return makers;
}

// Adapts Create to the factory's signature, since the returned unique_ptr has to be converted to
// the base type.
std::unique_ptr<ObjectClass> MakeTagPoint(uint32_t kind) { return TagPointObject::Create(kind); }

} // namespace

TagPointObject::TagPointObject()
{
    m_QTreeData.m_FlagMask = kQuadTreeFlagMask;
    m_Color = kDefaultColor;
}

std::unique_ptr<TagPointObject> TagPointObject::Create(uint32_t kind)
{
    const auto it = Makers().find(kind);
    // A missing kind and a maker that returns null both fall through to the plain tag point, so
    // the caller gets an object either way.
    if (it != Makers().end() && it->second)
        if (std::unique_ptr<TagPointObject> object = it->second())
            return object;
    return std::make_unique<TagPointObject>();
}

const char* TagPointObject::GetKindName(uint32_t kind)
{
    switch (kind) {
    case TAGPOINT_CLASSID_PLAYERSPAWN: return "PlayerSpawn";
    case TAGPOINT_CLASSID_AIANCHOR: return "AIAnchor";
    case TAGPOINT_CLASSID_HELPER: return "Helper";
    case TAGPOINT_CLASSID_GEOMHELPER: return "GeomHelper";
    default: return "TagPoint";
    }
}

bool TagPointObject::RegisterKind(uint32_t kind, Maker maker)
{
    if (kind == TAGPOINT_CLASSID_PLAYERSPAWN || !maker)
        return false;
    // emplace leaves an existing maker in place and reports false, so a second registration cannot
    // replace the first.
    return Makers().emplace(kind, maker).second;
}

void TagPointObject::UnregisterKind(uint32_t kind) { Makers().erase(kind); }

std::unique_ptr<ObjectClass> TagPointObject::Clone() const
{
    // Makes the plain class whatever the kind of this object; a derived kind needs its own
    // override to keep its type.
    auto copy = std::make_unique<TagPointObject>();
    CopyFrom(copy.get());
    return copy;
}

bool TagPointObject::Serialize(FILE* file, bool save)
{
    if (save)
        return DrawObject::Serialize(file, true);
    if (!DrawObject::Serialize(file, false))
        return false;
    LoadModel(kModelName);   // a missing model leaves the object undrawn, not unread
    return true;
}

bool TagPointObject::ExportToGame(IExporter* exporter)
{
    // Both checks come before the first write, so a refused object leaves no partial record in the
    // exporter.
    if (GetTagPointClassID() != TAGPOINT_CLASSID_PLAYERSPAWN) {
        LogPrint("WARNING: Unknown export game tagpoint classID");
        return false;
    }
    if (!exporter)
        return false;
    exporter->WriteShort(1);
    exporter->WriteKString(GetName());
    exporter->WriteVector3(m_Position);
    exporter->WriteQuaternion(m_Rotation);
    return true;
}

bool TagPointObject::ExportPlayerSpawns(IExporter& exporter)
{
    if (!g_WorldSg)
        return false;
    // Collected before writing because the count goes ahead of the records.
    std::vector<TagPointObject*> spawns;
    g_WorldSg->ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* object) {
        auto* tag = dynamic_cast<TagPointObject*>(object);
        if (tag && tag->GetTagPointClassID() == TAGPOINT_CLASSID_PLAYERSPAWN && tag->IsLightmapped())
            spawns.push_back(tag);
    });
    if (spawns.empty())
        return false;
    exporter.WriteUInt(uint32_t(spawns.size()));
    exporter.WriteUInt(kExportVersion);
    // The list holds only player spawns and the exporter is not null, so TagPointObject's own
    // ExportToGame does not refuse here and the count matches the records.
    for (TagPointObject* tag : spawns)
        tag->ExportToGame(&exporter);
    return true;
}

void TagPointObject::FillPropertyRows(PropertyRowList& rows)
{
    // With none or several selected there is no single value to show, so the name is left blank
    // and the colour is -1.
    const bool single = SelectedObjectCount() == 1;
    rows.AddCategory(nullptr);
    rows.AddText(0, "Name", single ? GetName() : "");
    rows.AddColor(1, "Color", single ? ArgbToColorRef(m_Color) : -1);
    // Kept for the page's layout: the plain tag point has no group behind it.
    rows.AddInteger(2, "GroupID", 0, 0, 255);
}

void TagPointObject::FillPropertyGrid(CDeclPropertyList* grid) { FillGridFromRows(*this, grid); }

void TagPointObject::OnPropertyChanged(int row, const LuaValue& value)
{
    if (row == 0) {
        std::vector<ObjectClass*> objects;
        ForEachSelectedObject([&](ObjectClass* object) { objects.push_back(object); });
        // Named in one call over the whole list so that the names can be kept apart: "Gate" on two
        // objects gives "Gate" and "Gate01".
        ObjectClass::NameObjects(objects, RowText(value).c_str());
    } else if (row == 1) {
        const uint32_t color = ColorRefToArgb(uint32_t(value.ToInt()));
        ForEachSelectedObject([&](ObjectClass* object) {
            // The selection may hold other classes. The colour goes to whatever is a DrawObject,
            // tag point or not.
            if (auto* drawn = dynamic_cast<DrawObject*>(object))
                drawn->SetColor(color);
        });
        RequestWorldRedraw();
    }
}

void TagPointObject::Render(RenderServer* server, bool selected)
{
    if (!m_Model || !server || m_Model->GetNumMeshes() < 1)
        return;
    server->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&m_WorldMatrix));
    const Mesh& mesh = m_Model->GetMesh(0, 0);
    for (int g = 0; g < mesh.GetNumMeshGroups(); ++g) {
        // The factor set at the second group also holds for the groups after it, until the reset
        // below the loop.
        if (g == 1 && !selected)
            server->SetRenderState(D3DRS_TEXTUREFACTOR, kUnselectedGroupFactor);
        if (RenderableBuffer* buffer = mesh.GetMeshGroup(g).RenderBuffer)
            buffer->Render();
    }
    if (!selected)
        server->SetRenderState(D3DRS_TEXTUREFACTOR, m_Color);
}

// Installs the factory for the whole class; kinds other than the plain one still need
// RegisterKind.
void RegisterTagPointKinds() { RegisterObjectFactory(OBJ_CLASSID_TAGPOINT, &MakeTagPoint); }

} // namespace Zint
