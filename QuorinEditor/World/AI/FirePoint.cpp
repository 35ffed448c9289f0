// Fire points: the class file, the direction rules and the fire-point store record.
#include "World/AI/WayPointObject.h"

#include "World/FileStore.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/FourCC.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace Zint {

// ---- classes ----

FirePointClasses& GetFirePointClasses()
{
    // Created on the first call and shared by all users. A new FirePointInfo takes its key from
    // class 0 of this table, so the classes should be loaded before points are created; with an
    // empty table the key is -1.
    static FirePointClasses s_classes;
    return s_classes;
}

// Returns the first match, or -1 for an unknown key. Get turns -1 into null, so the two calls can
// be chained with a single null check at the end.
int FirePointClasses::FindByKey(int32_t key) const
{
    for (size_t i = 0; i < m_Classes.size(); ++i)
        if (m_Classes[i].key == key)
            return int(i);
    return -1;
}

int FirePointClasses::FindByName(const char* name) const
{
    // The name test sits in the loop condition, so a null name skips the search and yields -1. The
    // comparison is exact, including case.
    for (size_t i = 0; name && i < m_Classes.size(); ++i)
        if (m_Classes[i].name == name)
            return int(i);
    return -1;
}

// The -1 for a bad index is the same value that Serialize reads as "no class stored".
int32_t FirePointClasses::GetKey(int index) const { return Get(index) ? Get(index)->key : -1; }
// The pointer refers to the string inside the table and is valid only until the classes are loaded
// again.
const char* FirePointClasses::GetName(int index) const { return Get(index) ? Get(index)->name.c_str() : ""; }

const FirePointClass* FirePointClasses::Get(int index) const
{
    // The sign is tested before the cast, since a negative index would become a huge size_t.
    return index >= 0 && size_t(index) < m_Classes.size() ? &m_Classes[size_t(index)] : nullptr;
}

// Joins the names as "A|B|C" in table order, so an entry's position in the list is its class
// index.
std::string FirePointClasses::GetNameList() const
{
    std::string out;
    for (size_t i = 0; i < m_Classes.size(); ++i)
        out += (i ? "|" : "") + m_Classes[i].name;
    return out;
}

void FirePointClasses::Load(const VScriptBlock& root)
{
    // Rebuilding the table can change every index, and Class pointers taken earlier become
    // invalid. Saved records therefore hold the key, not the index.
    m_Classes.clear();
    for (int b = 0; b < root.GetNumBlocks(); ++b) {
        const VScriptBlock* block = root.GetBlockAt(b);
        if (!block || strcasecmp(block->GetName(), "FirePoint") != 0)
            continue;
        const std::string id = block->GetId();
        const size_t colon = id.find(':');
        // The block id has to look like "Low:ABCD", giving the name "Low" and the key made from
        // "ABCD". An id without a colon has no key, so its block is skipped.
        if (colon == std::string::npos)
            continue;
        FirePointClass c;
        c.name = id.substr(0, colon);
        c.key = int32_t(StringToFourCC(id.c_str() + colon + 1));
        block->ReadBool("Pistol", c.pistol);
        block->ReadBool("MachineGun", c.machineGun);
        block->ReadFloat("DirectionDifferent", c.directionDifferent);
        if (const VScriptBlock* editor = block->GetBlock("Editor")) {
            editor->ReadBool("EditorVisualOY", c.editorVisualOY);
            editor->ReadBool("EditorVisualMainDir", c.editorVisualMainDir);
            editor->ReadBool("EditorForceDirection", c.editorForceDirection);
            editor->ReadBool("EditorFlipDirection", c.editorFlipDirection);
            editor->ReadBool("WallFirePoint", c.wallFirePoint);
            editor->ReadBool("GenerateFirePoint", c.generateFirePoint);
            if (const char* s = editor->GetString("ActorModel"))
                c.actorModel = s;
            if (const char* s = editor->GetString("AnimationTemplate"))
                c.animationTemplate = s;
            if (const VScriptKey* key = editor->GetKey("Animations"))
                for (int v = 0; v < key->GetNumValues(); ++v)
                    if (const char* s = key->GetString(v))
                        c.animations.emplace_back(s);
            // Three floats are written starting at x, which relies on x, y and z lying next to
            // each other in the vector.
            editor->ReadFloats("GeneratorOffset", &c.generatorOffset.x, 3);
            editor->ReadFloats("GeneratorFireSector", &c.generatorFireSector.x, 3);
            editor->ReadFloat("GeneratorFireTraceDistance", c.generatorFireTraceDistance);
            editor->ReadFloats("GeneratorHideSector", &c.generatorHideSector.x, 3);
            editor->ReadFloat("GeneratorHideTraceDistance", c.generatorHideTraceDistance);
            editor->ReadFloat("GeneratorFirePersentLevel", c.generatorFirePersentLevel);
            editor->ReadFloat("GeneratorHidePersentLevel", c.generatorHidePersentLevel);
            editor->ReadFloats("GeneratorFireOffset", &c.generatorFireOffset.x, 3);
            editor->ReadFloats("GeneratorHideOffset", &c.generatorHideOffset.x, 3);
            editor->ReadFloats("GeneratorPointOffset", &c.generatorPointOffset.x, 3);
        }
        m_Classes.push_back(std::move(c));
    }
}

bool LoadFirePointClasses()
{
    const char* value = g_firepointpath.GetString();
    String path;
    ResolvePathToString(value, path);
    VScript script;
    // On failure the function returns before touching the shared table, so classes loaded earlier
    // stay in use.
    if (!script.Load(path.GetText())) {
        LogPrint("WARNING: Can't load firepoint info <%s>", value);
        return false;
    }
    GetFirePointClasses().Load(script);
    return true;
}

// ---- fire-point data ----

FirePointInfo::FirePointInfo() { classKey = GetFirePointClasses().GetKey(0); }

bool FirePointInfo::IsFlipped() const
{
    const FirePointClasses& classes = GetFirePointClasses();
    // A class that forces its direction overrides the point's own flag. With an unknown key, or a
    // class that does not force it, the flag decides.
    if (const FirePointClass* c = classes.Get(classes.FindByKey(classKey)); c && c->editorForceDirection)
        return c->editorFlipDirection;
    return (flags & FIREPOINT_FLIP_DIRECTION) != 0;
}

Vector3 FirePointInfo::GetFireDirection(const Quaternion& rotation) const
{
    const Vector3 a = rotation.RotateVector({1.0f, 0.0f, 0.0f});
    // The direction is horizontal and at right angles to the rotated X axis. Without rotation the
    // cross product is (0, 0, 1), so an unflipped point fires along (0, 0, -1) and a flipped one
    // along (0, 0, 1). A tilted axis shortens the product, hence the normalisation.
    Vector3 f = a.Cross({0.0f, 1.0f, 0.0f}) * (IsFlipped() ? 1.0f : -1.0f);
    f.Normalize();
    return f;
}

bool FirePointInfo::Serialize(FILE* file, bool save)
{
    if (save) {
        // The field order is the file format and has to match the reading branch below. The
        // chained conditions stop at the first failed write.
        const uint8_t reserved[12] = {};
        const float offsets[3] = {offsetX, offsetY, offsetZ};
        return WriteU32(file, kStoreVersion) && WriteBytes(file, reserved, 12) && WriteU32(file, flags) &&
               WriteI32(file, classKey) && WriteF32s(file, offsets, 3) && WriteU32(file, animationIndex);
    }
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // A newer record has an unknown length, so reading on would misplace whatever follows it in
    // the file.
    if (version > kStoreVersion) {
        LogPrint("WARNING: Bad fire point store version");
        return false;
    }
    // Each version added fields at the end: flags from 0x1000, class key and offsets from 0x1001,
    // animation index from 0x1002. A 0x1001 record is thus read up to its offsets, and
    // animationIndex keeps its current value.
    if (version >= 0x1000) {
        uint8_t reserved[12];
        if (!ReadBytes(file, reserved, 12) || !ReadU32(file, flags))
            return false;
    }
    const FirePointClasses& classes = GetFirePointClasses();
    // Defaults for records too old to hold a class or offsets: the first class and no
    // displacement.
    classIndex = 0;
    offsetX = offsetY = offsetZ = 0.0f;
    classKey = classes.GetKey(0);
    if (version >= 0x1001) {
        int32_t key = -1;
        float offsets[3];
        if (!ReadI32(file, key) || !ReadF32s(file, offsets, 3))
            return false;
        offsetX = offsets[0];
        offsetY = offsets[1];
        offsetZ = offsets[2];
        // A stored -1 keeps the first class. A key missing from the table is still kept, with
        // classIndex -1, so saving the point again does not lose its class.
        if (key != -1) {
            classKey = key;
            classIndex = classes.FindByKey(key);
        }
    }
    if (version >= 0x1002 && !ReadU32(file, animationIndex))
        return false;
    return true;
}

bool FirePointInfo::ReadOldRecord(FILE* file)
{
    uint8_t reserved[12];
    char text[512];
    // Of the old layout only the flags are kept. Both strings go into the same buffer and are
    // discarded, but they must be read to move the file position past the record.
    return ReadBytes(file, reserved, 12) && ReadU32(file, flags) && ReadFileString(file, text, sizeof text) &&
           ReadFileString(file, text, sizeof text);
}

// ---- the waypoint's fire-point operations ----

void WayPointObject::CreateFirePoint()
{
    // Replaces an existing fire point with a default one, whereas SetFirePoint(true) keeps the one
    // already there.
    m_FirePoint = std::make_unique<FirePointInfo>();
    ReloadEditorModel();
}

void WayPointObject::SetFirePoint(bool on)
{
    if (on && !m_FirePoint)
        m_FirePoint = std::make_unique<FirePointInfo>();
    else if (!on)
        m_FirePoint.reset();
    ReloadEditorModel();
}

void WayPointObject::SetFirePointType(uint32_t flags)
{
    // Overwrites the whole flag word, including the flip and static direction bits set by
    // SetFirePointFlip.
    if (ZINT_CHECK(m_FirePoint))
        m_FirePoint->flags = flags;
}

void WayPointObject::SetFirePointFlip(bool flip)
{
    if (!ZINT_CHECK(m_FirePoint))
        return;
    // The static direction bit is set for either value of flip. The flip bit itself has no effect
    // while the point's class forces a direction, as IsFlipped shows.
    m_FirePoint->flags |= FIREPOINT_STATIC_DIRECTION;
    m_FirePoint->flags = flip ? (m_FirePoint->flags | FIREPOINT_FLIP_DIRECTION)
                              : (m_FirePoint->flags & ~uint32_t(FIREPOINT_FLIP_DIRECTION));
}

void WayPointObject::SetFirePointClass(int32_t classIndex)
{
    if (!ZINT_CHECK(m_FirePoint) || !ZINT_CHECK_TEXT(classIndex != -1, "classIndex != ZINT_INVALID"))
        return;
    // Index and key are changed together; IsFlipped and the actor preview look the class up by
    // key, so changing the index alone would not affect them.
    m_FirePoint->classIndex = classIndex;
    m_FirePoint->classKey = GetFirePointClasses().GetKey(classIndex);
}

void WayPointObject::SetFirePointYaw(const Vector3& v)
{
    if (!m_FirePoint)
        return;
    // Only the horizontal part of v counts, and its length does not matter: (0, 0, -1) gives
    // atan2(1, 0), a quarter turn about Y.
    const float theta = std::atan2(-v.z, v.x);
    Quaternion q;
    q.SetAxisAngle(theta, 0.0f, 1.0f, 0.0f);
    SetRotation(&q);
}

void WayPointObject::SetFirePointDirection(const Vector3& v)
{
    if (!m_FirePoint)
        return;
    const Vector3 a = GetFacing();
    // c is the facing turned a quarter in the XZ plane: (1, 0, 0) gives (0, 0, 1). The test below
    // picks the flip by whether -c or c lies nearer to v; a tie means no flip.
    const Vector3 c(-a.z, 0.0f, a.x);
    SetFirePointFlip((-c - v).GetLength() < (c - v).GetLength());
}

void WayPointObject::ShowFirePointActor(bool show)
{
    // The bit is cleared first and set again only after a pose has been applied, so every early
    // return leaves the actor hidden. The loaded model is kept for the next time it is shown.
    SetBit(WAYPOINT_SHOW_ACTOR, false);
    const FirePointClasses& classes = GetFirePointClasses();
    const FirePointClass* c = m_FirePoint ? classes.Get(classes.FindByKey(m_FirePoint->classKey)) : nullptr;
    if (!show || !c || c->actorModel.empty() || c->animationTemplate.empty())
        return;
    if (m_ActorModel && m_ActorModelName != c->actorModel) {
        // The queue was filled from this model, so it is reset before the model is destroyed.
        m_ActorQueue.Reset();
        m_ActorModel.reset();
        m_ActorModelName.clear();
    }
    if (!m_ActorModel) {
        LogPrint("Load model: <%s>...", c->actorModel.c_str());
        // The model is built in a local and moved into the member only after loading, so a failed
        // load leaves m_ActorModel null and the next call tries again.
        auto model = std::make_unique<ZmfModelContext>();
        if (!model->Load(c->actorModel.c_str(), kModelOptions)) {
            m_ActorModelName.clear();
            return;
        }
        model->SelectShaders();
        model->SetSkin(0, true);
        if (ZmfModelRef* ref = model->GetModel())
            for (int m = 0; m < ref->GetNumMeshes(); ++m)
                if (!ref->GetMesh(m, 0).m_Skeleton)
                    model->SetMeshVisible(m, false);
        m_ActorQueue.Reset();
        m_ActorModel = std::move(model);
        m_ActorModelName = c->actorModel;
    }
    // The index comes from the point, the list from its class, and they need not agree: a class
    // with two animations accepts only 0 and 1.
    if (m_FirePoint->animationIndex >= c->animations.size())
        return;
    VScript animations;
    if (!animations.Load(c->animationTemplate.c_str()))
        return;
    const VScriptBlock* animator = animations.FindBlockOrSelf("animator");
    const VScriptBlock* list = animator ? animator->GetBlock("animations") : nullptr;
    const VScriptBlock* anim =
        list ? list->GetBlockWithId("animation", c->animations[m_FirePoint->animationIndex].c_str()) : nullptr;
    float start = 0.0f;
    // The preview is a still pose at the animation's first frame, so no other key is needed.
    if (anim && anim->ReadFloat("startFrame", start)) {
        m_ActorModel->Animate(start);
        SetBit(WAYPOINT_SHOW_ACTOR, true);
    }
}

// Only places the model by setting its transform; QueueEditorModel does the actual queueing.
void WayPointObject::DrawFirePointActor()
{
    if (!m_ActorModel || !m_FirePoint)
        return;
    Vector3 p = m_Position;
    if (Vector3(m_FirePoint->offsetX, m_FirePoint->offsetY, m_FirePoint->offsetZ).GetLength() > 0.0001f)
        p = GetFirePosition();
    const FirePointClasses& classes = GetFirePointClasses();
    Quaternion rotation = m_Rotation;
    if (const FirePointClass* c = classes.Get(classes.FindByKey(m_FirePoint->classKey))) {
        Quaternion turn;
        // Converts degrees to radians and subtracts a quarter turn: a directionDifferent of 90
        // adds no turn, 0 gives -90 degrees and 180 gives +90.
        turn.SetAxisAngle(c->directionDifferent * 3.14159265f / 180.0f - 3.14159265f / 2.0f, 0.0f, 1.0f, 0.0f);
        rotation = turn * m_Rotation;
    }
    Matrix world;
    world.SetTransform(p, {1.0f, 1.0f, 1.0f}, rotation);
    m_ActorModel->SetTransform(world);
}

bool WayPointObject::PrepareEditorModel()
{
    // The bit has to be tested as well as the model, because a hidden actor's model stays loaded.
    if (!m_FirePoint || !(m_WayPointFlags & WAYPOINT_SHOW_ACTOR) || !InstanceHasMeshes(m_ActorModel.get()))
        return false;
    DrawFirePointActor();
    return true;
}

void WayPointObject::QueueEditorModel(RenderManager& manager, const RenderParams& params, uint32_t frame)
{
    // The show bit is not checked here, so PrepareEditorModel must have returned true first; it
    // also brings the transform up to date.
    if (InstanceHasMeshes(m_ActorModel.get()))
        m_ActorQueue.Queue(manager, *m_ActorModel, params, nullptr, 0, frame);
}

Vector3 WayPointObject::GetFirePosition() const
{
    if (!m_FirePoint)
        return m_Position;
    // offsetX runs along the fire direction, so flipping the point mirrors it: without rotation,
    // an offsetX of 2 moves it to z -2, or z +2 when flipped.
    return m_Position + m_FirePoint->GetFireDirection(m_Rotation) * m_FirePoint->offsetX +
           GetFacing() * m_FirePoint->offsetZ;
}

} // namespace Zint
