// The tag point: a named, oriented marker placed in a level (object class 8, script class
// "tagpoint"). Several kinds share the class and are told apart by GetTagPointClassID; the level files
// store that kind before each record and make the object again through TagPointObject::Create. The
// plain tag point (kind 0) is the player spawn, exported in the mission's TAGP chunk.
#pragma once

#include "World/DrawObject.h"
#include "World/LevelFiles.h"
#include "World/Objects/TagPoints/PropertyRows.h"

#include <cstdint>
#include <memory>

namespace Zint {

enum TagPointClassId : uint32_t {
    TAGPOINT_CLASSID_PLAYERSPAWN = 0,
    TAGPOINT_CLASSID_AIANCHOR = 1,
    TAGPOINT_CLASSID_HELPER = 2,
    TAGPOINT_CLASSID_GEOMHELPER = 3,
};

class TagPointObject : public DrawObject, public IStoredKind, public IPropertyRowSource {
public:
    static constexpr uint32_t kDefaultColor = 0xFF3232FF;
    static constexpr uint32_t kQuadTreeFlagMask = 64;
    static constexpr uint32_t kExportVersion = 0x100;
    static constexpr uint32_t kUnselectedGroupFactor = 0xFFFFFF00;   // texture factor of the second group
    static constexpr const char* kModelName = "editor:EditorModels\\TagPoint.zmf";

    // Makes a tag point of one kind (the kinds built elsewhere register theirs).
    using Maker = std::unique_ptr<TagPointObject> (*)();

    TagPointObject();

    // A new tag point of the kind: the registered maker's object, a plain tag point for any kind
    // without one. Not named, loaded or attached; the caller owns it.
    static std::unique_ptr<TagPointObject> Create(uint32_t kind);
    // "PlayerSpawn", "AIAnchor", "Helper", "GeomHelper"; "TagPoint" for any other kind.
    static const char* GetKindName(uint32_t kind);
    // False for kind 0 (always the plain tag point) and for a kind already taken.
    static bool RegisterKind(uint32_t kind, Maker maker);
    static void UnregisterKind(uint32_t kind);

    virtual uint32_t GetTagPointClassID() const { return TAGPOINT_CLASSID_PLAYERSPAWN; }
    // Binds the kind's editor model; true when it loaded.
    bool LoadEditorModel() override { return LoadModel(kModelName); }
    // Draws the editor model; the World's draw loop says whether the object is drawn as selected.
    virtual void Render(RenderServer* server, bool selected);

    // ---- IStoredKind ----
    uint32_t GetStoredKind() const override { return GetTagPointClassID(); }

    // ---- ObjectClass ----
    const char* GetScriptClassName() override { return "tagpoint"; }
    uint32_t GetClassID() const override { return OBJ_CLASSID_TAGPOINT; }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    const char* GetDisplayName() const override { return GetKindName(GetTagPointClassID()); }
    void FillPropertyGrid(CDeclPropertyList* grid) override;
    void FillPropertyRows(PropertyRowList& rows) override;
    void OnPropertyChanged(int row, const LuaValue& value) override;
    void Render(RenderServer* server) override { Render(server, IsSelected()); }

    // The mission's TAGP payload: the record count, the export version and one record per player spawn
    // of the World that is on no excluded layer. False (nothing written) when there is none.
    static bool ExportPlayerSpawns(IExporter& exporter);
};

} // namespace Zint
