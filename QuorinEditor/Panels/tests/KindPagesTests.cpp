// The parameters page of every kind built so far: selecting one object of the kind shows its rows on
// the grid, and an edited row reaches the object (a light's edit is one undo step).
#include "Panels/ObjectsTab.h"
#include "Panels/PropertyRollout.h"

#include "World/AI/AIKinds.h"
#include "World/Objects/Effects/EffectKinds.h"
#include "World/Objects/Lights/LightKinds.h"
#include "World/Objects/Sound/SoundKinds.h"
#include "World/Objects/TagPoints/TagPointKinds.h"
#include "World/Objects/TagPoints/TagPointObject.h"
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/SelectionManager.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/ui/testing/UiTest.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace Zint {
namespace {

struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

struct KindPages : gui::uitest::UiTest {
    Zint::Test::ScopedCollect messages;   // the World's and the kinds' messages
    Parts parts;
    std::unique_ptr<World> world;
    gui::Window frame;
    gui::RolloutContainer container;
    RolloutList tabs;
    ObjectsTab* tab = nullptr;
    void SetUp() override
    {
        UiTest::SetUp();
        RegisterLightKinds();
        RegisterTagPointKinds();
        RegisterSoundKinds();
        RegisterTriggerKinds();
        RegisterEffectKinds();
        RegisterAIKinds();
        RegisterVisibilityKinds();
        ObjectClass::ClearUniqueNames();
        ClearUndoHistory();
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(1000, 1000, -100, 100, 100));
        ASSERT_TRUE(frame.Create("Frame", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 240, 2000), nullptr, 0));
        ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 0, 235, 2000), &frame, 1001));
        tabs.SetContainer(&container);
        SetCommandPanelContainer(&container);
        tab = static_cast<ObjectsTab*>(tabs.Add(std::make_unique<ObjectsTab>(), "Objects"));
        ASSERT_NE(tab, nullptr);
        tab->RefreshParamRollouts();
    }
    void TearDown() override
    {
        tabs.RemoveAll();
        SetCommandPanelContainer(nullptr);
        frame.DestroyWindow();
        ClearUndoHistory();
        world.reset();
        ObjectClass::ClearUniqueNames();
        EXPECT_EQ(messages.Errors(), 0);
        UiTest::TearDown();
    }
    ObjectClass* Place(uint32_t classId, uint32_t kind, const char* name)
    {
        std::unique_ptr<ObjectClass> o = CreateObject(classId, kind);
        if (!o)
            return nullptr;
        o->SetName(name);
        ObjectClass* raw = o.get();
        if (!world->AttachObject(raw))
            return nullptr;
        o.release();
        return raw;
    }
    CPropertyCtrl* PageOf(ObjectClass* object)
    {
        static_cast<SelectionManager&>(world->GetSelectionManager()).SelectSingle(object);
        RunUntilIdle();
        auto* page = dynamic_cast<ObjectParamsRollout*>(tab->GetPages().Get(0));
        return page && page->GetObject() == object ? &page->GetPropertyCtrl() : nullptr;
    }
};

TEST_F(KindPages, EveryKindFillsItsPageAndTakesItsEdits)
{
    struct Case {
        uint32_t classId, kind;
        const char* row;      // a row of the kind's own
        gui::CellKind cell;   // its value cell
    } cases[] = {
        {OBJ_CLASSID_LIGHT, 1, "Visibility/Radius", gui::CellKind::Spin},
        {OBJ_CLASSID_LIGHT, 3, "Fov", gui::CellKind::Spin},
        {OBJ_CLASSID_LIGHT, 5, "FaceSize", gui::CellKind::Combo},
        {OBJ_CLASSID_TAGPOINT, 0, "Color", gui::CellKind::Color},
        {OBJ_CLASSID_SOUND, 0, "Volume", gui::CellKind::Spin},
        {OBJ_CLASSID_TRIGGER, 0, "DimX", gui::CellKind::Spin},
        {OBJ_CLASSID_EFFECT, 1, "Effect", gui::CellKind::Button},
        {OBJ_CLASSID_WAYPOINT, 0, "GroupID", gui::CellKind::Spin},
        {OBJ_CLASSID_VISAREA, 0, "Floor 1", gui::CellKind::Spin},
        {OBJ_CLASSID_PORTAL, 0, "ViewDist", gui::CellKind::Spin},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "Kind" + std::to_string(++n);
        ObjectClass* object = Place(c.classId, c.kind, name.c_str());
        ASSERT_NE(object, nullptr) << c.classId << " " << c.kind;
        CPropertyCtrl* ctrl = PageOf(object);
        ASSERT_NE(ctrl, nullptr) << c.row;
        EXPECT_EQ(container.GetRollout(1)->GetWindowText(), std::string(object->GetDisplayName()) + " Params");
        gui::PropertyGrid& grid = ctrl->GetGridCtrl();
        const int row = grid.FindRow(c.row);
        ASSERT_GE(row, 0) << c.row;
        EXPECT_EQ(grid.Cell(row, 2)->kind, c.cell) << c.row;
        ASSERT_GE(grid.FindRow("Name"), 0) << c.row;
        EXPECT_EQ(grid.Cell(grid.FindRow("Name"), 2)->text, name);
        grid.SetWindowText("Name=" + name + "b");
        EXPECT_STREQ(object->GetName(), (name + "b").c_str()) << c.row;
    }
}

TEST_F(KindPages, ALightsRowIsOneUndoStep)
{
    auto* light = static_cast<PointLightObject*>(Place(OBJ_CLASSID_LIGHT, 1, "Lamp"));
    ASSERT_NE(light, nullptr);
    CPropertyCtrl* ctrl = PageOf(light);
    ASSERT_NE(ctrl, nullptr);
    gui::PropertyGrid& grid = ctrl->GetGridCtrl();
    const float before = light->m_Radius;
    EXPECT_EQ(grid.Cell(grid.FindRow("Visibility/Radius"), 2)->text, gui::PropertyGrid::FormatNumber(before / 10));
    EXPECT_TRUE(grid.Row(grid.FindRow("LightMask/Mask 01"))->hidden) << "the mask category starts rolled up";
    const int undo = GetUndoCount();
    grid.SetWindowText("Visibility/Radius=5");
    EXPECT_EQ(light->m_Radius, 50.0f);
    EXPECT_EQ(GetUndoCount(), undo + 1);
    UndoLast();
    EXPECT_EQ(light->m_Radius, before);

    // The diffuse colour goes through the colour dialog; a drag on a live row is one step too.
    Answers().AnswerColor(0x0000FF);
    grid.ClickCellButton(grid.FindRow("Color/Diffuse"));
    EXPECT_EQ(light->GetColor() & 0xFFFFFFu, 0xFF0000u);
    const int drag = GetUndoCount();
    const int radius = grid.FindRow("Visibility/Radius");
    grid.BeginSpinDrag(radius);
    grid.DragSpin(radius, 2);
    grid.EndSpinDrag(radius);
    grid.EndEdit();
    EXPECT_GT(light->m_Radius, before);
    EXPECT_EQ(GetUndoCount(), drag + 1);
}

// The stored record of an object, to compare what an undo brings back.
std::vector<uint8_t> StoredRecordOf(ObjectClass& object)
{
    char* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> out;
    if (FILE* file = open_memstream(&data, &size)) {
        EXPECT_TRUE(object.Serialize(file, true));
        std::fclose(file);
        out.assign(data, data + size);
    }
    std::free(data);
    return out;
}

// The object read back from its own record and placed again, as a level's objects are read (a kind
// whose editor model is found takes that model's bounds then).
void ReadBackStoredRecord(ObjectClass& object)
{
    std::vector<uint8_t> bytes = StoredRecordOf(object);
    if (FILE* file = fmemopen(bytes.data(), bytes.size(), "rb")) {
        EXPECT_TRUE(object.Serialize(file, false));
        std::fclose(file);
    }
    Vector3 at;
    object.GetPosition(&at);
    object.SetPosition(&at);
}

// Whatever the kind, an edited row is one undo step, and the undo gives the object back as it was
// (also for the kinds that record no undo of their own, and for name edits).
TEST_F(KindPages, EveryKindsRowEditIsOneUndoStep)
{
    const struct Case {
        uint32_t classId, kind;
        const char* edit;   // "row=value"
    } cases[] = {
        {OBJ_CLASSID_TAGPOINT, 0, "Name=Renamed"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_PLAYERSPAWN, "Name=Spawn9"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_AIANCHOR, "UniqueId=ANCH"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_HELPER, "SizeX=3"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, "Size X=3"},
        {OBJ_CLASSID_TAGPOINT, TAGPOINT_CLASSID_GEOMHELPER, "Name=Ledge"},
        {OBJ_CLASSID_TRIGGER, 0, "DimX=25"},
        {OBJ_CLASSID_SOUND, 0, "Volume=50"},
        {OBJ_CLASSID_EFFECT, 1, "Name=Fire2"},
        {OBJ_CLASSID_EFFECT, 1, "UniqueID=FIRE"},
        {OBJ_CLASSID_LIGHT, 1, "Visibility/Radius=5"},
        {OBJ_CLASSID_PORTAL, 0, "ViewDist=30"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        const std::string name = "Step" + std::to_string(++n);
        ObjectClass* object = Place(c.classId, c.kind, name.c_str());
        ASSERT_NE(object, nullptr);
        ReadBackStoredRecord(*object);
        CPropertyCtrl* ctrl = PageOf(object);
        ASSERT_NE(ctrl, nullptr);
        const std::vector<uint8_t> before = StoredRecordOf(*object);
        ClearUndoHistory();   // the history holds 16 steps: each case counts from none
        const int undo = GetUndoCount();
        ctrl->GetGridCtrl().SetWindowText(c.edit);
        EXPECT_NE(StoredRecordOf(*object), before) << "the edit reached the object";
        EXPECT_EQ(GetUndoCount(), undo + 1);
        UndoLast();
        EXPECT_EQ(StoredRecordOf(*object), before);
        EXPECT_STREQ(object->GetName(), name.c_str());
        RedoNext();
        EXPECT_NE(StoredRecordOf(*object), before) << "redone";
    }
}

} // namespace
} // namespace Zint

namespace Zint {
namespace {

// The zone picker the zone rows open: the next answer, nothing for Cancel.
class ZoneRowDialogs final : public IBrowseDialogs {
public:
    std::optional<std::string> PickObjectName(uint32_t) override { return std::nullopt; }
    std::optional<std::string> BrowseTextureFile() override { return std::nullopt; }
    std::optional<std::string> BrowseOfType(const std::string& type, const std::string& text) override
    {
        asked.push_back(type + ":" + text);
        return answer;
    }
    std::optional<std::string> answer;
    std::vector<std::string> asked;
};

float AreaParamFloat(const VisAreaParamRecord* r)
{
    float f = 0.0f;
    if (r)
        std::memcpy(&f, &r->value, 4);
    return f;
}

// A visibility area's custom parameters show in "CustomParams", one row a key; edits are one undo
// step each, and a zone row's button opens the zone picker.
TEST_F(KindPages, AVisAreasCustomParamsShowTheirRowsAndAZoneRowPicksAZone)
{
    auto* area = static_cast<VisAreaObject*>(Place(OBJ_CLASSID_VISAREA, 0, "Room"));
    ASSERT_NE(area, nullptr);
    VisAreaParamRecord zone;
    zone.key = StringToFourCC("ZONE");
    zone.type = VisAreaParamRecord::kString;
    zone.editKind = 2;
    zone.text = "Yard";
    VisAreaParamRecord depth;
    depth.key = StringToFourCC("DPTH");
    depth.type = VisAreaParamRecord::kFloat;
    const float oneAndHalf = 1.5f;
    std::memcpy(&depth.value, &oneAndHalf, 4);
    area->AddCustomParam(zone);
    area->AddCustomParam(depth);
    CPropertyCtrl* ctrl = PageOf(area);
    ASSERT_NE(ctrl, nullptr);
    gui::PropertyGrid& grid = ctrl->GetGridCtrl();
    const int zoneRow = grid.FindRow("CustomParams/ZONE");
    ASSERT_GE(zoneRow, 0);
    EXPECT_EQ(grid.Cell(zoneRow, 2)->text, "Yard");
    ASSERT_GE(grid.FindRow("CustomParams/DPTH"), 0);

    ClearUndoHistory();
    grid.SetWindowText("CustomParams/DPTH=2.5");
    EXPECT_FLOAT_EQ(AreaParamFloat(area->FindCustomParam(depth.key)), 2.5f);
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_FLOAT_EQ(AreaParamFloat(area->FindCustomParam(depth.key)), 1.5f);

    IBrowseDialogs* before = GetBrowseDialogs();
    ZoneRowDialogs dialogs;
    SetBrowseDialogs(&dialogs);
    dialogs.answer = "Cellar";
    grid.PressCellButton(zoneRow);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"zone:Yard"}));
    ASSERT_NE(area->FindCustomParam(zone.key), nullptr);
    EXPECT_STREQ(area->FindCustomParam(zone.key)->text.GetText(), "Cellar");
    dialogs.answer.reset();
    ctrl = PageOf(area);
    ASSERT_NE(ctrl, nullptr);
    ctrl->GetGridCtrl().PressCellButton(ctrl->GetGridCtrl().FindRow("CustomParams/ZONE"));
    EXPECT_STREQ(area->FindCustomParam(zone.key)->text.GetText(), "Cellar") << "Cancel keeps the zone";
    SetBrowseDialogs(before);
}

// A visibility area's colour rows carry red in the low byte both ways: what the grid shows comes
// back unchanged.
TEST_F(KindPages, AVisAreasColourRowsKeepRedAndBlue)
{
    auto* area = static_cast<VisAreaObject*>(Place(OBJ_CLASSID_VISAREA, 0, "Room"));
    ASSERT_NE(area, nullptr);
    CPropertyCtrl* ctrl = PageOf(area);
    ASSERT_NE(ctrl, nullptr);
    gui::PropertyGrid& grid = ctrl->GetGridCtrl();
    grid.SetWindowText("Ambient=255,0,0");
    EXPECT_EQ(area->m_Ambient, 0xFFFF0000u);
    grid.SetWindowText("FogParams/Color=0,0,255");
    EXPECT_FLOAT_EQ(area->m_Fog[6], 0.0f);
    EXPECT_FLOAT_EQ(area->m_Fog[8], 1.0f);
    EXPECT_EQ(area->m_FogPackedColor, 0x0000FFu);
    // The page made again shows what was set.
    static_cast<SelectionManager&>(world->GetSelectionManager()).ClearSelection();
    RunUntilIdle();
    ctrl = PageOf(area);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->GetGridCtrl().Cell(ctrl->GetGridCtrl().FindRow("Ambient"), 2)->text, "255,0,0");
    EXPECT_EQ(ctrl->GetGridCtrl().Cell(ctrl->GetGridCtrl().FindRow("FogParams/Color"), 2)->text, "0,0,255");
}

} // namespace
} // namespace Zint
