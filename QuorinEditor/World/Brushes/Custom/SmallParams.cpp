/*
 * Implements seven small parameter blocks that a brush can carry. They share one cycle: the grid
 * is filled with rows numbered from the block's base index, an edit returns with its local id and
 * updates the field, Serialize stores the fields in a fixed order, and ExportToGame writes them as
 * one chunk. Blocks that point at a light or a vis area hold an object reference that the grid
 * sets by name, and the two animation blocks also push an edit onto the selected brushes. Two
 * callbacks, installed from outside, supply light kinds and vis-area indexes.
 */
#include "World/Brushes/Custom/SmallParams.h"

#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/CustomCommon.h"
#include "World/FileStore.h"
#include "World/Render/RenderKinds.h"
#include "World/World.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "script/PropertyViews.h"

#include <strings.h>

namespace Zint {

namespace {

// Both callbacks may stay null: light kinds then come from the render interface, and vis areas are
// exported with index -1.
LightKindQuery g_LightKind = nullptr;
VisAreaIndexQuery g_VisAreaIndex = nullptr;

// In these tables the middle number is the local id. It has to match the offset added to the base
// in FillPropertyGrid and the case in OnPropertyChanged of the same block.
constexpr CustomParamProperty kWireTable[] = {
    {"PlayerOnly", 0, CPT_BOOL}, {"AreaOffset", 1, CPT_VECTOR3}, {"AreaRadius", 2, CPT_FLOAT}};
constexpr CustomParamProperty kEnvTable[] = {{"Sample", 0, CPT_STRING}};
constexpr CustomParamProperty kVisTable[] = {{"VisArea", 0, CPT_STRING}};
constexpr CustomParamProperty kActionTable[] = {{"Type", 0, CPT_INT}, {"TemplateId", 1, CPT_STRING}};
constexpr CustomParamProperty kFrameTable[] = {{"Frame", 0, CPT_FLOAT}};
constexpr CustomParamProperty kPlayTable[] = {
    {"StartFrame", 0, CPT_FLOAT}, {"EndFrame", 1, CPT_FLOAT}, {"Fps", 2, CPT_FLOAT}, {"Active", 3, CPT_BOOL}};
constexpr CustomParamProperty kExplodeTable[] = {
    {"Tessellate", 0, CPT_INT}, {"ExplodeForce", 1, CPT_INT}, {"NotifyMsg", 2, CPT_STRING}};

int LightKindOf(const ObjectClass* light)
{
    // An installed callback replaces the default completely; its answer is returned even when it
    // is -1.
    if (g_LightKind)
        return g_LightKind(light);
    const auto* render = dynamic_cast<const IRenderLight*>(light);
    // An object without the render interface gives -1, which can't match an environment sample's
    // kind of 5.
    return render ? render->GetLightKind() : -1;
}

std::string FourCCText(uint32_t id)
{
    // The zeroed buffer makes id 0 come out as an empty text, the counterpart of FourCCOf, which
    // turns an empty text back into 0. An unset code thus survives a trip through the grid.
    char text[8] = {};
    if (id != 0)
        FourCCToString(id, text, sizeof text);
    return text;
}

uint32_t FourCCOf(const std::string& text) { return text.empty() ? 0 : StringToFourCC(text.c_str()); }

bool ReadVec(FILE* file, Vector3& v) { return ReadF32s(file, &v.x, 3); }
bool WriteVec(FILE* file, const Vector3& v) { return WriteF32s(file, &v.x, 3); }

} // namespace

// Passing null brings back the default lookup through IRenderLight.
void SetLightKindQuery(LightKindQuery query) { g_LightKind = query; }
void SetVisAreaIndexQuery(VisAreaIndexQuery query) { g_VisAreaIndex = query; }

// ---- wire cutter ----

const CustomParamProperty* WirecutCustomParams::GetPropertyTable() const { return kWireTable; }
int WirecutCustomParams::GetPropertyCount() const { return int(std::size(kWireTable)); }

// Shows the single flag bit as a check box; the area bit kHasArea has no row, because saving and
// exporting set it themselves.
uint32_t WirecutCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    grid.AddBool("PlayerOnly", base + 0, (m_CutFlags & PLAYER_ONLY) != 0);
    grid.AddVector3("AreaOffset", base + 1, m_AreaOffset, -100000.0f, 100000.0f, 0.001f);
    grid.AddFloat("AreaRadius", base + 2, m_AreaRadius, 0.1f, 256.0f, 0.001f);
    return 3;
}

void WirecutCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    switch (LocalId(item)) {
    // Changes just the PLAYER_ONLY bit, so a kHasArea bit already in the word survives the edit.
    case 0: custom::SetBit(m_CutFlags, PLAYER_ONLY, item.On()); break;
    case 1: m_AreaOffset = item.Vec(); break;
    case 2: m_AreaRadius = item.f; break;
    default: break;
    }
}

bool WirecutCustomParams::Serialize(FILE* file, bool save)
{
    if (save) {
        // The bit announces that offset and radius follow the flags. It is set in the member
        // itself, so saving changes the object: flags of 1 become 0x40000001.
        m_CutFlags |= kHasArea;
        return WriteU32(file, m_CutFlags) && WriteVec(file, m_AreaOffset) && WriteF32(file, m_AreaRadius);
    }
    if (!ReadU32(file, m_CutFlags))
        return false;
    // A word without the bit has no area behind it. Reading on would take bytes that belong to the
    // next data, so offset and radius keep their present values and the load still succeeds.
    return !(m_CutFlags & kHasArea) || (ReadVec(file, m_AreaOffset) && ReadF32(file, m_AreaRadius));
}

bool WirecutCustomParams::ExportToGame(IExporter* exporter)
{
    // Sets the same bit as saving does, so the exported flags agree with the area written after
    // them even if the block was never saved.
    m_CutFlags |= kHasArea;
    // The chunk goes out under kChunkId, not under the type id that identifies the block in the
    // editor.
    exporter->BeginChunk(kChunkId);
    exporter->WriteUInt(m_CutFlags);
    exporter->WriteVector3(m_AreaOffset);
    exporter->WriteFloat(m_AreaRadius);
    exporter->EndChunk();
    return true;
}

// ---- environment sample ----

EnvSampleAttachParams::EnvSampleAttachParams(const EnvSampleAttachParams& other) : IBrushCustomParams(other)
{
    // The base is copied by its own constructor, but m_Sample starts empty and is then pointed at
    // the other block's target, so both refer to the same light.
    m_Sample.SetTarget(other.m_Sample.GetPtr());
}

const CustomParamProperty* EnvSampleAttachParams::GetPropertyTable() const { return kEnvTable; }
int EnvSampleAttachParams::GetPropertyCount() const { return int(std::size(kEnvTable)); }

uint32_t EnvSampleAttachParams::FillPropertyGrid(CustomParamGrid& grid)
{
    // The browse row is limited to the light class; the narrower test for the sample kind is made
    // when the chosen name comes back in OnPropertyChanged.
    grid.AddBrowse("Sample", GetPropertyIndex(), custom::NameOf(m_Sample), 8, OBJ_CLASSID_LIGHT, m_Sample.GetPtr());
    return 1;
}

void EnvSampleAttachParams::OnPropertyChanged(const CustomParamItem& item)
{
    if (LocalId(item) != 0)
        return;
    // Clearing first matters twice: an empty or unknown name leaves no link, and the test for an
    // empty reference in the loop below would otherwise keep the old light.
    m_Sample.SetTarget(nullptr);
    if (!item.text.empty() && g_WorldSg)
        g_WorldSg->ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* light) {
            // The callback goes on being called after a match, so the empty-reference test makes
            // the first light win when several share a name. A light with the right name but
            // another kind is passed over.
            if (!m_Sample.GetPtr() && item.text == light->GetName() && LightKindOf(light) == int(kEnvSampleKind))
                m_Sample.SetTarget(light);
        });
    Redraw();
}

bool EnvSampleAttachParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, 256) && m_Sample.Serialize(file, true);
    uint32_t version = 0;
    // Only the value 256 is accepted. Any other version fails before the reference is read, so the
    // present link stays.
    return ReadU32(file, version) && version == 256 && m_Sample.Serialize(file, false);
}

bool EnvSampleAttachParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    // The light is exported as a key from ObjectKeyOf, not by name.
    exporter->WriteUInt(custom::ObjectKeyOf(m_Sample));
    exporter->EndChunk();
    return true;
}

void EnvSampleAttachParams::Index(const LuaValue& key, lua_State* L)
{
    // A script gets the linked object itself here, whereas the grid row shows its name.
    if (key.EqualsString("Sample"))
        custom::PushObject(L, m_Sample.GetPtr());
    else
        IBrushCustomParams::Index(key, L);
}

void EnvSampleAttachParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.EqualsString("Sample")) {
        using Record = GetSet_Ptr2_Undo<EnvSampleAttachParams, ObjectClass>;
        // The record is given the new object together with the setter and getter, so it can change
        // the link through SetSample and read it through GetSample.
        PushGuarded(new Record(this, custom::ObjectOfValue(value), &EnvSampleAttachParams::SetSample,
                               &EnvSampleAttachParams::GetSample));
    } else {
        IBrushCustomParams::SetValue(key, value);
    }
}

// ---- vis-area proxy ----

const CustomParamProperty* VisAreaCustomParams::GetPropertyTable() const { return kVisTable; }
int VisAreaCustomParams::GetPropertyCount() const { return int(std::size(kVisTable)); }

uint32_t VisAreaCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    grid.AddBrowse("VisArea", GetPropertyIndex(), custom::NameOf(m_VisArea), 9, OBJ_CLASSID_VISAREA, m_VisArea.GetPtr());
    return 1;
}

void VisAreaCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    // The lookup is restricted to the vis-area class, so an object of another class with the same
    // name is not what is asked for.
    if (LocalId(item) == 0)
        custom::SetByName(m_VisArea, OBJ_CLASSID_VISAREA, item.text.c_str());
}

bool VisAreaCustomParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU8(file, 0) && m_VisArea.Serialize(file, true);
    // The leading byte is written as 0 and its value is not checked, but it must still be read or
    // the reference would start one byte too early.
    uint8_t ignored = 0;
    return ReadU8(file, ignored) && m_VisArea.Serialize(file, false);
}

bool VisAreaCustomParams::ExportToGame(IExporter* exporter)
{
    // Stays -1 when there is no target, when the target has another class or when no callback is
    // installed. The chunk is written in each of these cases, with -1 as its content.
    int32_t index = -1;
    if (const ObjectClass* area = m_VisArea.GetPtr()) {
        if (ZINT_CHECK_TEXT(area->GetClassID() == OBJ_CLASSID_VISAREA, "area->GetClassID() == OBJ_CLASSID_VISAREA") &&
            g_VisAreaIndex)
            index = g_VisAreaIndex(area);
    }
    exporter->BeginChunk(kTypeId);
    exporter->WriteInt(index);
    exporter->EndChunk();
    return true;
}

// ---- action map ----

const CustomParamProperty* ActionMapCustomParams::GetPropertyTable() const { return kActionTable; }
int ActionMapCustomParams::GetPropertyCount() const { return int(std::size(kActionTable)); }

uint32_t ActionMapCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    // The list has a single entry, so index 0 is its one valid choice.
    grid.AddList("Type", base + 0, int32_t(m_Type), "BodyHide");
    grid.AddString("TemplateId", base + 1, FourCCText(m_TemplateId).c_str());
    return 2;
}

void ActionMapCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    switch (LocalId(item)) {
    case 0: m_Type = uint32_t(item.i); break;
    case 1: m_TemplateId = FourCCOf(item.text); break;
    default: break;
    }
}

// Two bare words with no version or marker ahead of them, so a field added here could not be told
// apart from the data that follows in existing files.
bool ActionMapCustomParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, m_Type) && WriteU32(file, m_TemplateId);
    return ReadU32(file, m_Type) && ReadU32(file, m_TemplateId);
}

bool ActionMapCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteUInt(m_Type);
    exporter->WriteUInt(m_TemplateId);
    exporter->EndChunk();
    return true;
}

LuaValue& ActionMapCustomParams::GetValue(LuaValue& out, const LuaValue& key)
{
    // The type is a name for scripts and a number everywhere else; a type other than 0 reads as an
    // empty text.
    if (key.EqualsString("Type"))
        return out = LuaValue::Str(m_Type == 0 ? "BodyHide" : "");
    if (key.EqualsString("TemplateId"))
        return out = LuaValue::Str(views::TempText(FourCCText(m_TemplateId).c_str()));
    return IBrushCustomParams::GetValue(out, key);
}

// The type name is compared without case, so "bodyhide" gives 0. Any other text stores 0xFFFFFFFF,
// which GetValue then reports as an empty text.
void ActionMapCustomParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    // Written directly, without an undo record.
    if (key.EqualsString("Type"))
        m_Type = strcasecmp(value.ToStdString().c_str(), "BodyHide") == 0 ? 0 : 0xFFFFFFFFu;
    else if (key.EqualsString("TemplateId"))
        m_TemplateId = StringToFourCC(value.ToStdString().c_str());
    else
        IBrushCustomParams::SetValue(key, value);
}

// ---- animation frame ----

const CustomParamProperty* AnimFrameCustomParams::GetPropertyTable() const { return kFrameTable; }
int AnimFrameCustomParams::GetPropertyCount() const { return int(std::size(kFrameTable)); }

uint32_t AnimFrameCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    grid.AddFloat("Frame", GetPropertyIndex(), m_Frame, 0.01f, 256000.0f, 0.001f, true);
    return 1;
}

void AnimFrameCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    if (LocalId(item) != 0)
        return;
    // Must be stored before the loop, because ApplyToBrush takes the frame from this member.
    m_Frame = item.f;
    if (g_WorldSg) {
        ISelectionManager& selection = g_WorldSg->GetSelectionManager();
        // One edit poses every selected brush at this block's frame; selected objects that are not
        // brushes are skipped.
        for (int i = 0; i < selection.GetNumSelected(); ++i)
            if (WorldBrush* brush = AsBrush(selection.GetSelected(i)))
                ApplyToBrush(brush);
    }
    Redraw();
}

void AnimFrameCustomParams::ApplyToBrush(WorldBrush* brush)
{
    ZmfModelContext* model = brush ? brush->GetModelContext() : nullptr;
    if (!model)
        return;
    // The pose and the transform come before the box update, so that the box is worked out from
    // the new state of the model.
    model->Animate(m_Frame);
    model->SetTransform(*brush->GetWorldMatrix());
    brush->UpdateWorldBox();
}

// The block is stored as one bare float, without a version.
bool AnimFrameCustomParams::Serialize(FILE* file, bool save) { return save ? WriteF32(file, m_Frame) : ReadF32(file, m_Frame); }

bool AnimFrameCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteFloat(m_Frame);
    exporter->EndChunk();
    return true;
}

// ---- played animation ----

const CustomParamProperty* PlayAnimCustomParams::GetPropertyTable() const { return kPlayTable; }
int PlayAnimCustomParams::GetPropertyCount() const { return int(std::size(kPlayTable)); }

uint32_t PlayAnimCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    grid.AddFloat("StartFrame", base + 0, m_StartFrame, 0.0f, 256000.0f, 0.001f);
    grid.AddFloat("EndFrame", base + 1, m_EndFrame, 1.0f, 256000.0f, 0.001f);
    grid.AddFloat("Fps", base + 2, m_Fps, 1.0f, 1000.0f, 0.001f);
    grid.AddBool("Active", base + 3, (m_PlayFlags & ACTIVE) != 0);
    return 4;
}

void PlayAnimCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    switch (LocalId(item)) {
    case 0:
        // The start frame is also the frame the brush is shown at, so it is passed on to the
        // selected brushes at once. The end frame needs just a redraw, and Fps and Active are
        // merely stored.
        m_StartFrame = item.f;
        if (g_WorldSg) {
            ISelectionManager& selection = g_WorldSg->GetSelectionManager();
            for (int i = 0; i < selection.GetNumSelected(); ++i)
                if (WorldBrush* brush = AsBrush(selection.GetSelected(i)))
                    ApplyToBrush(brush);
        }
        Redraw();
        break;
    case 1: m_EndFrame = item.f; Redraw(); break;
    case 2: m_Fps = item.f; break;
    case 3: custom::SetBit(m_PlayFlags, ACTIVE, item.On()); break;
    default: break;
    }
}

void PlayAnimCustomParams::ApplyToBrush(WorldBrush* brush)
{
    if (!brush)
        return;
    // Marks the brush as animated as well as setting its time, so applying the block is enough to
    // turn an unanimated brush into an animated one.
    brush->SetFlag2(WBF2_ANIMATED, true);
    brush->SetAnimationTime(m_StartFrame);
}

bool PlayAnimCustomParams::GetAnimationRange(float* startFrame, float* endFrame, float* fps) const
{
    // Each output may be null, so a caller can ask for one value alone. The answer is true
    // whatever the values or the ACTIVE flag are.
    if (startFrame)
        *startFrame = m_StartFrame;
    if (endFrame)
        *endFrame = m_EndFrame;
    if (fps)
        *fps = m_Fps;
    return true;
}

bool PlayAnimCustomParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, 2) && WriteF32(file, m_StartFrame) && WriteF32(file, m_EndFrame) && WriteF32(file, m_Fps) &&
               WriteU32(file, m_PlayFlags);
    uint32_t version = 0;
    if (!ReadU32(file, version) || (version != 1 && version != 2))
        return false;
    if (!ReadF32(file, m_StartFrame) || !ReadF32(file, m_EndFrame) || !ReadF32(file, m_Fps))
        return false;
    // Version 1 ends after the three floats. Such a block is taken as active, and saving it again
    // writes version 2 with the flags word.
    if (version == 1) {
        m_PlayFlags |= ACTIVE;
        return true;
    }
    return ReadU32(file, m_PlayFlags);
}

bool PlayAnimCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteFloat(m_StartFrame);
    exporter->WriteFloat(m_EndFrame);
    exporter->WriteFloat(m_Fps);
    exporter->WriteUInt(m_PlayFlags);
    exporter->EndChunk();
    return true;
}

// ---- triangle explosion ----

const CustomParamProperty* ExplodeTriCustomParams::GetPropertyTable() const { return kExplodeTable; }
int ExplodeTriCustomParams::GetPropertyCount() const { return int(std::size(kExplodeTable)); }

uint32_t ExplodeTriCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    // Ids 0 to 2 count up from the base; the message code is edited as text and converted by
    // FourCCText and FourCCOf.
    const uint32_t base = GetPropertyIndex();
    grid.AddInt("Tessellate", base + 0, m_Tessellate, 1, 32);
    grid.AddInt("ExplodeForce", base + 1, m_ExplodeForce, 0, 1024);
    grid.AddString("NotifyMsg", base + 2, FourCCText(m_NotifyMsg).c_str());
    return 3;
}

void ExplodeTriCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    switch (LocalId(item)) {
    case 0: m_Tessellate = item.i; break;
    case 1: m_ExplodeForce = item.i; break;
    case 2: m_NotifyMsg = FourCCOf(item.text); break;
    default: break;
    }
}

bool ExplodeTriCustomParams::Serialize(FILE* file, bool save)
{
    if (save)
        return WriteU32(file, kMarker) && WriteU8(file, 1) && WriteI32(file, m_Tessellate) &&
               WriteI32(file, m_ExplodeForce) && WriteU32(file, m_NotifyMsg);
    uint32_t first = 0;
    if (!ReadU32(file, first))
        return false;
    // Two layouts are told apart by the first word. Without the marker that word is already the
    // tessellation count: a first word of 4 sets m_Tessellate to 4, the force follows, and
    // m_NotifyMsg keeps its value. The marker is far above the grid's limit of 32, so a count
    // entered there can't be mistaken for it.
    if (first != kMarker) {
        m_Tessellate = int32_t(first);
        return ReadI32(file, m_ExplodeForce);
    }
    uint8_t version = 0;
    return ReadU8(file, version) && version == 1 && ReadI32(file, m_Tessellate) && ReadI32(file, m_ExplodeForce) &&
           ReadU32(file, m_NotifyMsg);
}

bool ExplodeTriCustomParams::ExportToGame(IExporter* exporter)
{
    // Written under kChunkId, as kTypeId identifies the block and not its exported data. The chunk
    // has no marker or version, unlike the stored form.
    exporter->BeginChunk(kChunkId);
    exporter->WriteInt(m_Tessellate);
    exporter->WriteInt(m_ExplodeForce);
    exporter->WriteUInt(m_NotifyMsg);
    exporter->EndChunk();
    return true;
}

} // namespace Zint
