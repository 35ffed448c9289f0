// Light rows: a row edit over the selection changes every light that shows it in one undo step, a name
// over several lights stays unique, script writes go through undo, pages list their rows; and the
// level's LITS chunk carries every kind through a save and a load.
#include "World/Objects/Lights/tests/LightTestHelpers.h"

#include "World/DrawObject.h"
#include "World/World.h"

#include "SampleLevel.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include "Kernel/PathAlias.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace Zint::Test {
namespace {

// Gives each test an empty world and resets the process-wide state that lights touch: registered
// kinds, unique names and the undo history. Tests may replace the world, but what they leave
// behind must be destroyed with it.
class LightWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The light kinds must be registered before Add can create one by class id and kind, and
        // before a level with lights is loaded.
        RegisterLightKinds();
        ObjectClass::ClearUniqueNames();
        ObjectClass::EnableNameRegistration(true);
        ClearUndoHistory();
        world = std::make_unique<World>();
        ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
    }
    void TearDown() override
    {
        // The history goes first, while the lights its records concern still exist with their
        // world.
        ClearUndoHistory();
        world.reset();
        // With the world gone the global object list must be empty, so each test here also checks
        // that no object was left behind.
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
        UnregisterObjectFactory(OBJ_CLASSID_LIGHT);
        ObjectClass::ClearUniqueNames();
    }
    template <typename T = LightObject>
    T* Add(uint32_t kind, const char* name, const Vector3& at = {})
    {
        // Lights are made by the factory, as plain objects of the base class. T has to match the
        // kind, otherwise the cast below yields null.
        std::unique_ptr<ObjectClass> object = CreateObject(OBJ_CLASSID_LIGHT, kind);
        object->SetName(name);
        object->SetPosition(&at);
        T* light = dynamic_cast<T*>(object.get());
        EXPECT_TRUE(world->AttachObject(object.get()));
        // The world owns the object once it is attached and destroys it at the end, so the smart
        // pointer must let go or the light would be deleted twice.
        object.release();
        return light;
    }
    void Select(std::initializer_list<ObjectClass*> objects)
    {
        ISelectionManager& selection = world->GetSelectionManager();
        // The old selection is dropped first, so a test that selects again gets exactly the listed
        // objects.
        selection.Reset(true);
        for (ObjectClass* o : objects)
            selection.AppendObject(o);
    }

    ScopedCollect log;   // the World's messages stay in the test
    std::unique_ptr<World> world;
};

TEST_F(LightWorldTest, RowEditChangesEverySelectedLightInOneUndoStep)
{
    auto* point = Add<PointLightObject>(1, "Lamp");
    auto* projector = Add<ProjectorLightObject>(3, "Spot");
    auto* sample = Add<EnvSampleObject>(5, "Env");
    auto* unselected = Add<PointLightObject>(1, "Other");
    Select({point, projector, sample});
    const int before = GetUndoCount();

    // Row 1 is the enabled switch, which all three kinds show. The result is the number of lights
    // changed.
    EXPECT_EQ(ApplyLightRowToSelection(1, LuaValue::Bool(false)), 3);
    EXPECT_FALSE(point->IsLightEnabled());
    EXPECT_FALSE(projector->IsLightEnabled());
    EXPECT_FALSE(sample->IsLightEnabled());
    EXPECT_TRUE(unselected->IsLightEnabled());
    // Three lights changed but one record was added, so a single undo brings all of them back.
    EXPECT_EQ(GetUndoCount(), before + 1);
    UndoLast();
    EXPECT_TRUE(point->IsLightEnabled());
    EXPECT_TRUE(projector->IsLightEnabled());
    EXPECT_TRUE(sample->IsLightEnabled());
    RedoNext();
    EXPECT_FALSE(sample->IsLightEnabled());

    // Radius is the point light's row only: shown 5, stored 50, the range box follows.
    EXPECT_EQ(ApplyLightRowToSelection(31, LuaValue::Float(5.0f)), 1);
    EXPECT_EQ(point->m_Radius, 50.0f);
    EXPECT_TRUE(point->HasLightFlag(LIGHT_RECORD_DIRTY));
    Box3 box;
    point->GetAABB(&box);
    // The lamp stands at the origin, so the far side of its box equals the stored radius.
    EXPECT_FLOAT_EQ(box.max.x, 50.0f);
    UndoLast();
    // Only the radius edit is undone here, back to the default of 30 world units, shown as 3.
    EXPECT_EQ(point->m_Radius, 30.0f);

    // A row no selected light shows pushes nothing.
    Select({sample});
    // The count is taken after the new selection, so the comparison covers the row edit alone.
    const int count = GetUndoCount();
    EXPECT_EQ(ApplyLightRowToSelection(31, LuaValue::Float(5.0f)), 0);
    EXPECT_EQ(GetUndoCount(), count);
}

TEST_F(LightWorldTest, NameOverSeveralLightsKeepsNamesUnique)
{
    auto* a = Add(1, "A");
    auto* b = Add(1, "B");
    auto* c = Add(3, "C");
    Select({a, b, c});
    // Row 0 is the name. The first selected light gets it as typed, and the others get names that
    // start with it but differ.
    EXPECT_EQ(ApplyLightRowToSelection(0, LuaValue::Str("Lamp")), 3);
    EXPECT_STREQ(a->GetName(), "Lamp");
    const std::set<std::string> names = {a->GetName(), b->GetName(), c->GetName()};
    EXPECT_EQ(names.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // name begins with "Lamp".
    EXPECT_EQ(std::string(b->GetName()).rfind("Lamp", 0), 0u);
    EXPECT_EQ(std::string(c->GetName()).rfind("Lamp", 0), 0u);
    UndoLast();
    EXPECT_STREQ(a->GetName(), "A");
    EXPECT_STREQ(b->GetName(), "B");
    EXPECT_STREQ(c->GetName(), "C");
}

TEST_F(LightWorldTest, RowValuesInShownUnitsAndColoursInRowByteOrder)
{
    auto* point = Add<PointLightObject>(1, "Lamp");
    LuaValue v;
    EXPECT_FLOAT_EQ(point->GetProperty(v, point->FindProperty("radius")).ToFloat(), 3.0f);
    point->SetColor(0xFF112233u);
    // The row value has no alpha and the reverse byte order: 0xFF112233 reads as 0x332211.
    EXPECT_EQ(point->GetProperty(v, 7).ToInt(), 0x332211);   // red in the low byte
    ASSERT_TRUE(point->SetProperty(7, LuaValue::Int(0x0000FF)));
    // The way back swaps the bytes again: 0x0000FF is pure red, stored as 0xFFFF0000 with full
    // alpha.
    EXPECT_EQ(point->GetColor(), 0xFFFF0000u);
    ASSERT_TRUE(point->SetProperty(14, LuaValue::Int(0xFF0000)));   // blue
    EXPECT_EQ(point->m_Specular[2], 1.0f);
    EXPECT_EQ(point->m_Specular[0], 0.0f);
    EXPECT_EQ(point->m_Specular[3], 1.0f);   // alpha kept
    // Rows hold their ranges.
    ASSERT_TRUE(point->SetProperty(15, LuaValue::Float(1000.0f)));
    // A value past the range is held at the limit and the write still succeeds; it is not refused.
    EXPECT_EQ(point->m_SpecPower, 256.0f);
    // The mask rows are the light mask's bits.
    ASSERT_TRUE(point->SetProperty(point->FindProperty("Mask 03"), LuaValue::Bool(true)));
    // The row names count from 1, so "Mask 03" is bit 2, value 4. Together with the default mask
    // of 1 that gives 5.
    EXPECT_EQ(point->m_LightMask, 0x5u);
}

TEST_F(LightWorldTest, ScriptWritesAreUndoneInOneStepWhateverTheLetterCase)
{
    auto* point = Add<PointLightObject>(1, "Lamp");
    point->SetValue(LuaValue::Str("sPeCpOwEr"), LuaValue::Float(7.0f));
    EXPECT_EQ(point->m_SpecPower, 7.0f);
    point->SetValue(LuaValue::Str("GameLightFactor"), LuaValue::Float(0.5f));
    // The script key and the field have different names: "GameLightFactor" is stored in
    // m_AILightFactor.
    EXPECT_EQ(point->m_AILightFactor, 0.5f);
    // Each script write is its own record, so the newest is undone first and the specular power
    // needs a second undo.
    UndoLast();
    EXPECT_EQ(point->m_AILightFactor, 1.0f);
    UndoLast();
    EXPECT_EQ(point->m_SpecPower, 1.0f);

    // A specular table with red only: red 1, green, blue and alpha 0.
    LuaTable table;
    table.Set(LuaValue::Str("r"), LuaValue::Int(255));
    point->SetValue(LuaValue::Str("Specular"), LuaValue::Table(&table));
    // A channel missing from the table counts as 0, alpha too, unlike the colour row, which keeps
    // the alpha there was.
    EXPECT_EQ(point->GetSpecularPacked(), 0x00FF0000u);
    EXPECT_EQ(point->m_Specular[3], 0.0f);
    UndoLast();
    // The undo must restore all four channels, including the ones the table did not name.
    EXPECT_EQ(point->GetSpecularPacked(), 0xFFFFFFFFu);
}

// Script keys with exceptions: "ShadowFace" is reachable only by its rows, a projector's roll angle
// reads in degrees but cannot be written, and its field of view is one undo record that moves the
// frustum both ways.
TEST_F(LightWorldTest, ScriptShadowFaceRollAngleAndFov)
{
    auto* point = Add<PointLightObject>(1, "Lamp");
    auto* projector = Add<ProjectorLightObject>(3, "Spot");
    const int before = GetUndoCount();
    // Returns the text of the raised script error. The fallback text matches no expected message,
    // so a call that raises nothing fails the comparison.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const ScriptException& e) {
            return std::string(e.what());
        }
        return std::string("(nothing raised)");
    };
    LuaValue out;
    EXPECT_EQ(message([&] { point->GetValue(out, LuaValue::Str("shadowface")); }), "No faces");
    EXPECT_EQ(message([&] { point->SetValue(LuaValue::Str("ShadowFace"), LuaValue::Int(0)); }), "No faces");
    // The refused write must not reach the mask, which still has all its bits set.
    EXPECT_EQ(point->m_ShadowFaces, 0xFFFFFFFFu);

    // The row itself accepts the angle; only the script key refuses it.
    ASSERT_TRUE(projector->SetProperty(projector->FindProperty("RollAngle"), LuaValue::Float(30.0f)));
    EXPECT_NEAR(projector->GetValue(out, LuaValue::Str("RollAngle")).ToFloat(), 30.0f, 1e-3f);
    EXPECT_EQ(message([&] { projector->SetValue(LuaValue::Str("rollangle"), LuaValue::Float(5.0f)); }),
              "Can't set roll angle");
    EXPECT_NEAR(projector->GetValue(out, LuaValue::Str("RollAngle")).ToFloat(), 30.0f, 1e-3f);
    // Neither the direct row write nor the refused script writes may add an undo record.
    EXPECT_EQ(GetUndoCount(), before);

    const float fov = projector->GetFovDegrees();
    // Taken as a copy, because the array it comes from changes with the field of view.
    const Vector3 farCorner = projector->GetFrustumCorners()[5];
    projector->SetValue(LuaValue::Str("FOV"), LuaValue::Float(90.0f));
    EXPECT_NEAR(projector->GetFovDegrees(), 90.0f, 1e-3f);
    EXPECT_EQ(GetUndoCount(), before + 1);
    // The corner must move out by more than half again, so a change of the stored angle without a
    // rebuilt frustum fails.
    EXPECT_GT(std::abs(projector->GetFrustumCorners()[5].x), std::abs(farCorner.x) * 1.5f) << "the frustum widened";
    UndoLast();
    EXPECT_NEAR(projector->GetFovDegrees(), fov, 1e-3f);
    EXPECT_NEAR(projector->GetFrustumCorners()[5].x, farCorner.x, 1e-3f) << "the frustum follows the undo";
    // A field of view the projection cannot take is held at the row's range.
    projector->SetValue(LuaValue::Str("Fov"), LuaValue::Float(0.0f));
    EXPECT_NEAR(projector->GetFovDegrees(), 5.0f, 1e-3f);
    // At 0 degrees the projection scale, 1 / tan(0), would be infinite; finite corners show that
    // no such value reached them.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(std::isfinite(projector->GetFrustumCorners()[i].x));
}

TEST_F(LightWorldTest, PagesListTheirRowsAndTheBoxRowsFollowCustomBBox)
{
    auto* point = Add<PointLightObject>(1, "Lamp");
    // Compares the names as text, since equal literals need not share an address.
    auto has = [](const std::vector<LightRowInfo>& rows, const char* name) {
        for (const LightRowInfo& r : rows)
            if (std::string(r.name) == name)
                return true;
        return false;
    };
    std::vector<LightRowInfo> rows = GetLightPageRows(*point);
    EXPECT_STREQ(rows[0].name, "Name");
    EXPECT_STREQ(rows[4].name, "LinkBrush");
    EXPECT_TRUE(has(rows, "Mask 32"));
    EXPECT_TRUE(has(rows, "BlinkEffect") == false);
    // The box rows are hidden while the light takes its range from the radius.
    EXPECT_FALSE(has(rows, "CustBoxMin"));

    // Ticking the box makes it the light's range and shows its rows.
    Select({point});
    ApplyLightRowToSelection(17, LuaValue::Bool(true));
    EXPECT_TRUE(has(GetLightPageRows(*point), "CustBoxMax"));
    // The custom box starts from the range the light had, here the default radius of 30 around the
    // origin, so ticking the switch does not move it.
    EXPECT_EQ(point->m_CustomBox.max.x, 30.0f);

    auto* sample = Add<EnvSampleObject>(5, "Env");
    rows = GetLightPageRows(*sample);
    // The count guards the index used next and fixes the length of this page.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_STREQ(rows[3].name, "FaceSize");
    // A row the kind does not have is reported as -1.
    EXPECT_EQ(sample->FindProperty("CastShadows"), -1);
}

TEST_F(LightWorldTest, LevelFileCarriesEveryLightKind)
{
    auto* point = Add<PointLightObject>(1, "Lamp", {10, 0, 20});
    // The fields are set to values other than their defaults, so a field lost in the file cannot
    // pass by chance.
    point->m_Radius = 80.0f;
    point->m_LightMask = 0x9;
    auto* projector = Add<ProjectorLightObject>(3, "Spot", {0, 30, 0});
    projector->m_EmissivePower = 2.0f;
    auto* sample = Add<EnvSampleObject>(5, "Env", {0, 5, 0});
    sample->SetFormat(ENV_FORMAT_DXT5);
    Add(0, "Plain");
    const auto path = std::filesystem::temp_directory_path() / ("zint_lights_" + std::to_string(::getpid()) + ".qlp");
    ASSERT_TRUE(world->SaveProject(path.string().c_str()));
    world.reset();
    // The names must be free again before the load, or "Lamp" could come back altered to stay
    // unique.
    ObjectClass::ClearUniqueNames();

    // Drops the messages so far, so only the load is searched for warnings.
    log.device.lines.clear();
    world = std::make_unique<World>();
    ASSERT_TRUE(world->LoadProject(path.string().c_str()));
    std::filesystem::remove(path);
    for (const std::string& line : log.device.lines)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    std::vector<LightObject*> lights;
    world->ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* o) { lights.push_back(dynamic_cast<LightObject*>(o)); });
    // The checks below go by index: the list must give the lights in the order they were added.
    ASSERT_EQ(lights.size(), 4u);
    auto* p = dynamic_cast<PointLightObject*>(lights[0]);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "Lamp");
    EXPECT_EQ(p->m_Radius, 80.0f);
    EXPECT_EQ(p->m_LightMask, 0x9u);
    EXPECT_EQ(p->GetLightPosition().z, 20.0f);
    auto* j = dynamic_cast<ProjectorLightObject*>(lights[1]);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->m_EmissivePower, 2.0f);
    auto* e = dynamic_cast<EnvSampleObject*>(lights[2]);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetFormat(), ENV_FORMAT_DXT5);
    EXPECT_EQ(lights[3]->GetKind(), 0u);
}

TEST_F(LightWorldTest, SampleLevelLightsLoadWithoutWarnings)
{
    // The fixture's empty world is not needed; the sample level is loaded into one of its own.
    world.reset();
    const auto path = std::filesystem::temp_directory_path() / ("zint_sample_" + std::to_string(::getpid()) + ".qlp");
    std::string error;
    ASSERT_TRUE(WriteSampleLevel(path.string(), error)) << error;
    log.device.lines.clear();
    // The editor models of the sample's markers come from the shipped editor folder.
    SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
    world = std::make_unique<World>();
    const bool loaded = world->LoadProject(path.string().c_str());
    // The alias is process-wide, so it is reset before the assertion, which leaves the test at
    // once when the load failed.
    SetPathID("editor", nullptr);
    ASSERT_TRUE(loaded);
    std::filesystem::remove(path);
    for (const std::string& line : log.device.lines)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
    std::vector<uint32_t> kinds;
    world->ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* o) { kinds.push_back(dynamic_cast<LightObject*>(o)->GetKind()); });
    // The list must match in number, kind and order, so a change to the sample level's lights has
    // to be repeated here.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{LIGHT_POINT, LIGHT_PROJECTOR, LIGHT_ENV_SAMPLE}));
}

// Every placed object's saved box is the one its transform gives (what a move puts there), so moving
// an object and moving it back saves the level as it was.
TEST_F(LightWorldTest, SampleLevelObjectsCarryTheBoxesTheirTransformsGive)
{
    world.reset();
    const auto path = std::filesystem::temp_directory_path() / ("zint_boxes_" + std::to_string(::getpid()) + ".qlp");
    std::string error;
    ASSERT_TRUE(WriteSampleLevel(path.string(), error)) << error;
    SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
    world = std::make_unique<World>();
    const bool loaded = world->LoadProject(path.string().c_str());
    std::filesystem::remove(path);
    ASSERT_TRUE(loaded);
    int checked = 0;
    world->ForEachLevelObject([&](ObjectClass* o) {
        // Level objects that are not draw objects have no box to compare here and are not counted.
        auto* drawn = dynamic_cast<DrawObject*>(o);
        if (!drawn)
            return;
        Box3 saved, rebuilt;
        // The saved box must be read first, because the transform call replaces it.
        drawn->GetAABB(&saved);
        // Called for its effect on the box alone: no new values are given, so the box is rebuilt
        // from the transform the object already has.
        drawn->SetTransform(nullptr, nullptr, nullptr);
        drawn->GetAABB(&rebuilt);
        ++checked;
        // The comparison is exact, without a tolerance, since even a small difference would change
        // the saved level.
        EXPECT_TRUE(saved.min == rebuilt.min && saved.max == rebuilt.max)
            << o->GetName() << ": saved " << saved.min.x << " " << saved.min.y << " " << saved.min.z << " / "
            << saved.max.x << " " << saved.max.y << " " << saved.max.z << ", from its transform " << rebuilt.min.x
            << " " << rebuilt.min.y << " " << rebuilt.min.z << " / " << rebuilt.max.x << " " << rebuilt.max.y << " "
            << rebuilt.max.z;
    });
    SetPathID("editor", nullptr);
    // Keeps the test from passing without having compared anything, as it would if the objects
    // were missing or the cast failed for them.
    EXPECT_GT(checked, 60);
}

} // namespace
} // namespace Zint::Test
