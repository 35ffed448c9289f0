// The script view of a vegetation instance (class "vegetation"; writes are undo records) and the
// console command that turns a plant object's instances into brushes.
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationPaint.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelRef.h"
#include "Undo/UndoTemplates.h"
#include "World/Brushes/Brush.h"
#include "World/ObjectScript.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/World.h"
#include "World/WorldConVars.h"
#include "script/PropertyViews.h"
#include "script/ScriptManager.h"
#include "script/lua/LuaApi.h"

#include <cmath>
#include <cstring>


namespace Zint {

namespace {

using Instance = Vegetation::Instance;
using PositionUndo = GetSet_Ptr_Undo<Instance, Vector3>;
using RotationUndo = GetSet_Ptr_Undo<Instance, Quaternion>;
using ScaleUndo = GetSet_Common<Instance, float, void (Instance::*)(float), float (Instance::*)() const>;
using BrightnessUndo = GetSet_Common<Instance, uint8_t, void (Instance::*)(uint8_t), uint8_t (Instance::*)() const>;
using PositionView = VectorMetaTable<Instance, PositionUndo>;

// Record is named by the caller and the constructor arguments are deduced, so each setter can
// build its own undo type in one line. The new record is handed straight to DoAndPushUndo, and
// nothing here keeps or frees it.
template <typename Record, typename... A>
void RunAndPush(A&&... args)
{
    DoAndPushUndo(new Record(std::forward<A>(args)...));
}

// The record takes both the setter and the getter, so it can apply the new value as well as read
// the present one. Scripted position writes should go through here rather than call SetPositionPtr
// directly.
void PushPosition(Instance* instance, const Vector3& p)
{
    RunAndPush<PositionUndo>(instance, p, &Instance::SetPositionPtr, &Instance::GetPositionPtr);
}
void PushRotation(Instance* instance, const Quaternion& q)
{
    RunAndPush<RotationUndo>(instance, q, &Instance::SetRotationPtr, &Instance::GetRotationPtr);
}

// "x", "y", "z" of the instance's rotation in degrees.
class InstanceRotationView final : public ILuaMetaTable {
public:
    explicit InstanceRotationView(Instance* instance) : m_Instance(instance) {}
    // The angles are worked out from the instance's quaternion on each read, so the view never
    // holds a stale copy. A key other than x, y or z gives nil.
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        static const char* const names[] = {"x", "y", "z"};
        const int i = views::KeyIndex(key, names, 3);
        if (i < 0)
            return out;
        const Vector3 e = QuaternionToDegrees(m_Instance->GetRotation());
        return out = LuaValue::Float(i == 0 ? e.x : i == 1 ? e.y : e.z);
    }
    // One axis is changed by converting the whole rotation to degrees, replacing that component
    // and converting back. Writing y = 90 on angles (10, 20, 30) therefore pushes a single record
    // for (10, 90, 30). Keys that are not strings are ignored.
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_STRING)
            return;
        static const char* const names[] = {"x", "y", "z"};
        const int i = views::KeyIndex(key, names, 3);
        Vector3 e = QuaternionToDegrees(m_Instance->GetRotation());
        if (i >= 0)
            (i == 0 ? e.x : i == 1 ? e.y : e.z) = value.ToFloat();
        PushRotation(m_Instance, QuaternionFromDegrees(e));
    }
    // Angles of 0, 90 and 12.5 print as "[0.00, 90.00, 12.50]". The buffer is local to this call,
    // so the text is passed through TempText instead of being returned directly.
    const char* ToString() override
    {
        const Vector3 e = QuaternionToDegrees(m_Instance->GetRotation());
        char text[128];
        std::snprintf(text, sizeof text, "[%3.2f, %3.2f, %3.2f]", double(e.x), double(e.y), double(e.z));
        return views::TempText(text);
    }
    // The view deletes itself, so it must be created with new, as Index does, and must not be
    // touched after this call.
    void Release() override { delete this; }

private:
    // Not owned. The view reads and writes through this pointer without a check, so the instance
    // has to outlive it.
    Instance* m_Instance;
};

// Leaves one new table on top of the stack. Without a context or model the table still has both
// fields, with an empty Name and NumFaces 0, so scripts need no nil test. NumFaces counts mesh (0,
// 0) alone, not the whole model.
void PushLodTable(lua_State* L, const ZmfModelContext* context)
{
    const ZmfModelRef* model = context ? context->GetModel() : nullptr;
    lua_newtable(L);
    lua_pushstring(L, "Name");
    lua_pushstring(L, model ? model->GetName().c_str() : "");
    // With the table, key and value pushed in that order, the table sits at -3; lua_settable pops
    // the key and value and leaves the table on top for the next field.
    lua_settable(L, -3);
    lua_pushstring(L, "NumFaces");
    lua_pushnumber(L, model && model->GetNumMeshes() > 0 ? model->GetMesh(0, 0).GetNumFaces() : 0);
    lua_settable(L, -3);
}

} // namespace

// Handles the keys whose result is a view or a table; other keys go to the base class. Each branch
// clears the Lua stack first, so the pushed result is the only value left on it. The key must
// therefore not be needed from the stack afterwards.
void Vegetation::Instance::Index(const LuaValue& key, lua_State* L)
{
    if (key.kind == LVK_STRING && key.s) {
        if (key.EqualsString("pos")) {
            lua_settop(L, 0);
            ILuaMetaTable::PushTemp(new PositionView(this, GetPosition(), &Instance::SetPositionPtr, &Instance::GetPositionPtr), L);
            return;
        }
        if (key.EqualsString("rot")) {
            lua_settop(L, 0);
            ILuaMetaTable::PushTemp(new InstanceRotationView(this), L);
            return;
        }
        if (key.EqualsString("aabb")) {
            lua_settop(L, 0);
            PushBoxTable(L, m_Bounds);
            return;
        }
        if (key.EqualsString("Lod0") || key.EqualsString("Lod1")) {
            lua_settop(L, 0);
            const bool first = key.EqualsString("Lod0");
            // An instance without an object passes a null context, which PushLodTable turns into
            // the empty table.
            PushLodTable(L, m_Object ? (first ? m_Object->m_Lod0.get() : m_Object->m_Lod1.get()) : nullptr);
            return;
        }
    }
    ILuaMetaTable::Index(key, L);
}

// Answers the plain values: first those of the instance itself, then those of its object. Object
// settings are read through m_Object, so instances sharing an object report the same ones. With no
// object, those keys fall through to the base class.
LuaValue& Vegetation::Instance::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    if (key.kind == LVK_STRING && key.s) {
        if (key.EqualsString("size") || key.EqualsString("scale"))
            return out = LuaValue::Float(m_Scale);
        if (key.EqualsString("obj") || key.EqualsString("ptr") || key.EqualsString("handle"))
            return out = LuaValue::Object(this);
        if (key.EqualsString("Selected"))
            return out = LuaValue::Bool(m_Selected != 0);
        // The stored byte is scaled to the range 0 to 1, so 51 reads as 0.2.
        if (key.EqualsString("Brightness"))
            return out = LuaValue::Float(float(m_Brightness) / 255.0f);
        if (const VegetationObject* o = m_Object) {
            // Rebuilt on each call because it holds the object's current values, unlike the static
            // name list for the flags below.
            const struct {
                const char* name;
                float value;
            } floats[] = {{"ElevationOffset", o->m_ElevationOffset}, {"ElevationMin", o->m_ElevationMin},
                          {"ElevationMax", o->m_ElevationMax},       {"PaintSize", o->m_PaintSize},
                          {"PaintSizeVar", o->m_PaintSizeVar},       {"PaintDensity", o->m_PaintDensity},
                          {"RotateRandom", o->m_RandomRotation},     {"SlopeMin", o->m_SlopeMin},
                          {"SlopeMax", o->m_SlopeMax},               {"ViewDist", o->m_ViewDist},
                          {"LodDist", o->m_LodDist},                 {"FadeSize", o->m_ViewFade},
                          {"LodFadeSize", o->m_LodFade},             {"WindForce", o->m_WindForce},
                          {"BendForce", o->m_BendForce}};
            for (const auto& f : floats)
                if (key.EqualsString(f.name))
                    return out = LuaValue::Float(f.value);
            if (key.EqualsString("Hidden"))
                return out = LuaValue::Bool(o->m_Hidden != 0);
            if (key.EqualsString("PlaneAlign"))
                return out = LuaValue::Bool(o->m_PlaneAlign != 0);
            // A name's position here is its bit number in m_Flags, so the order must not change on
            // its own. With m_Flags equal to 9, bits 0 and 3 are set, and CastShadow and
            // AlphaBlend read true. A new name also needs the loop bound of 12 raised.
            static const char* const flags[] = {"CastShadow",  "RecvShadow",   "CastLightMap", "AlphaBlend",
                                                "PhysCollide", "FadeLod",      "DistanceFade", "GenerateGI",
                                                "GrassLayer",  "NoReflection", "NotWosideRender", "UseSpecular"};
            for (int i = 0; i < 12; ++i)
                if (key.EqualsString(flags[i]))
                    return out = LuaValue::Bool((o->m_Flags >> i) & 1);
            if (key.EqualsString("CategoryName"))
                return out = LuaValue::Str(o->m_Category ? o->m_Category->m_Name.c_str() : "");
            if (key.EqualsString("Name") || key.EqualsString("ObjectName"))
                return out = LuaValue::Str(o->m_Name.c_str());
        }
    }
    return ILuaMetaTable::GetValue(out, key);
}

// Only the instance's own scale, brightness, position and rotation are written here, each as an
// undo record. Object settings that GetValue can read, such as ViewDist, have no branch and go to
// the base class.
void Vegetation::Instance::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind == LVK_STRING && key.s) {
        if (key.EqualsString("Size") || key.EqualsString("Scale")) {
            RunAndPush<ScaleUndo>(this, value.ToFloat(), &Instance::SetScale, &Instance::GetScale);
            return;
        }
        if (key.EqualsString("Brightness")) {
            // The product is truncated, so 0.5 is stored as 127 and reads back as about 0.498. The
            // mask keeps the low eight bits and does not clamp: 1.5 gives 382, which becomes 126.
            const uint8_t b = uint8_t(int32_t(value.ToFloat() * 255.0f) & 0xFF);
            RunAndPush<BrightnessUndo>(this, b, &Instance::SetBrightness, &Instance::GetBrightness);
            return;
        }
        if (key.EqualsString("pos")) {
            // Each component gets its own scratch value, because the order in which the
            // constructor's arguments are evaluated is not fixed and one lookup must not overwrite
            // another.
            LuaValue x, y, z;
            PushPosition(this, Vector3(GetValueTableMember(x, value, "x").ToFloat(),
                                       GetValueTableMember(y, value, "y").ToFloat(),
                                       GetValueTableMember(z, value, "z").ToFloat()));
            return;
        }
        if (key.EqualsString("rot")) {
            LuaValue x, y, z;
            Quaternion q;
            // Scripts give degrees while QuaternionFromEuler takes radians, so 90 is passed as
            // about 1.5708.
            QuaternionFromEuler(GetValueTableMember(x, value, "x").ToFloat() * kDegreesToRadians,
                                GetValueTableMember(y, value, "y").ToFloat() * kDegreesToRadians,
                                GetValueTableMember(z, value, "z").ToFloat() * kDegreesToRadians, q);
            PushRotation(this, q);
            return;
        }
    }
    ILuaMetaTable::SetValue(key, value);
}

const char* Vegetation::Instance::ToString() { return views::TempText(m_Object ? m_Object->m_Name.c_str() : ""); }

// ---- convert_to_brush ----

void ConvertVegetationToBrushes(ParseArgs& args, OutputDevice* out, int user)
{
    (void)user;
    if (!out)
        out = GetOutputDevice();
    World* world = World::GetSg();
    // A missing world or a different vegetation class both end as null. That is tested only after
    // the argument checks, so wrong usage is reported even with no world loaded.
    auto* vegetation = world ? dynamic_cast<Vegetation*>(&world->GetVegetation()) : nullptr;
    if (args.GetNumArgs() < 1) {
        out->Print("No arguments");
        return;
    }
    if (args.GetNumArgs() != 3) {
        out->Printf("Bad arguments number: %d", args.GetNumArgs());
        return;
    }
    if (!vegetation)
        return;
    char categoryName[80], objectName[80];
    const char* category = args.GetQuotedString(1, categoryName, sizeof categoryName);
    const char* objectText = args.GetQuotedString(2, objectName, sizeof objectName);
    VegetationCategory* found = category ? vegetation->FindCategory(category) : nullptr;
    if (!found) {
        out->Printf("Can't find category: %s", category ? category : args.GetArg(1));
        return;
    }
    std::vector<Vegetation::Instance*> instances;
    // Gathers the whole category into a local list; the loop below picks out the wanted object.
    // Removing instances from the vegetation while looping leaves this list unchanged.
    vegetation->CollectInstancesOfCategory(instances, found);
    VegetationObject* object = objectText ? found->FindObject(objectText) : nullptr;
    if (!object) {
        out->Printf("Can't find object: %s", objectText ? objectText : args.GetArg(2));
        return;
    }
    int count = 0;
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        Vegetation::Instance* instance = *it;
        // Instances of other objects, and those whose object has no first model, stay in the
        // vegetation.
        if (instance->m_Object != object || !object->GetModel0())
            continue;
        const std::string& file = object->GetModel0()->GetName();
        // The brush's model is named from the models folder on; a file outside it keeps its whole name.
        const size_t at = file.find("Models");
        // The 7 covers "Models" and the separator after it: "Models/Trees/oak.zmf" becomes
        // "Trees/oak.zmf". The size test keeps substr within range when the name ends right after
        // "Models".
        const std::string modelName = at != std::string::npos && at + 7 <= file.size() ? file.substr(at + 7) : file;
        // The pointer owns the brush until the world accepts it, so each early continue below
        // destroys the brush and leaves the plant in place.
        std::unique_ptr<ObjectClass> made = CreateBrush();
        auto* brush = dynamic_cast<WorldBrush*>(made.get());
        if (!brush || !brush->SetModel(modelName.c_str(), 0)) {
            LogPrint("WARNING: Failed to set model <%s> for brush", file.c_str());
            continue;
        }
        Matrix inverse;
        const float det = instance->m_World.GetInverseAffine(inverse);
        // The cube root turns a volume factor into one uniform scale: 8 gives 2, and each row is
        // then multiplied by 0.5. This strips the scale before the rotation is extracted. A zero
        // leaves the rows as they are and avoids a division by zero.
        const float s = std::cbrt(det);
        Matrix unit = instance->m_World;
        for (int r = 0; r < 3; ++r)
            unit.SetRow(r, unit.GetRow(r) * (s != 0.0f ? 1.0f / s : 1.0f));
        unit.SetRow(3, Vector3());
        Quaternion rotation;
        rotation.FromMatrix(unit);
        const Vector3 position = instance->m_World.GetTranslation();
        const Vector3 scale(s, s, s);
        // The flag is raised only while the transform is set on the still unattached brush, and is
        // lowered again before AttachObject.
        brush->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
        brush->SetTransform(&position, &scale, &rotation);
        brush->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
        if (!world->AttachObject(brush))
            continue;
        // The world has taken the brush, so ownership is given up here; otherwise it would be
        // deleted at the end of this pass.
        made.release();
        String name(object->m_Name.c_str());
        // Each brush starts from the same object name, so the name is made unique in place before
        // it is assigned.
        ObjectClass::MakeUniqueName(name);
        brush->SetName(name.c_str());
        brush->SetLodDist(object->m_LodDist);
        brush->SetViewDist(object->m_ViewDist);
        brush->SetCastShadowMap(false);
        brush->SetFlag1(WBF_FROM_VEGETATION, true);
        ++count;
        // The plant goes only after its brush is attached, so a failed conversion loses nothing.
        // It is removed from the vegetation first and then released, and must not be used after
        // that.
        vegetation->RemoveInstance(instance);
        vegetation->ReleaseInstance(instance);
    }
    out->Printf("Converted: %d", count);
}

// The console command has no handler from this code until this runs. The same call also switches
// on listening for the vegetation seed.
void RegisterVegetationCommands()
{
    SetWorldCommandHandler("convert_to_brush", ConvertVegetationToBrushes);
    ListenToVegetationSeed(true);
}

} // namespace Zint
