// The small kinds: a round trip of each, their older record forms, the references they keep and the
// script names with their own rules.
#include "World/Brushes/Custom/SmallParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

#include "Kernel/FourCC.h"

namespace Zint::Test {
namespace {

using SmallKindTest = CustomTest;

// Saves each kind after one edit, loads the bytes into a new block and compares bytes, grid rows
// and a clone. The edit moves a value off its default where the case gives one, so a field missing
// from the record shows up as a difference.
TEST_F(SmallKindTest, EveryKindRoundTripsItsStoreRecord)
{
    const struct {
        const char* kind;
        // local row id and value given through the grid before the save
        uint32_t id;
        int32_t i;
        float f;
        const char* text;
        // Zero marks a kind that must report itself as not exported.
        uint32_t chunk;
    } cases[] = {
        {"Wirecutter", 2, 0, 33.0f, "", WirecutCustomParams::kChunkId},
        {"ActionMap", 1, 0, 0, "HIDE", ActionMapCustomParams::kTypeId},
        {"AnimFrame", 0, 0, 12.5f, "", 0},
        {"PlayAnimation", 2, 0, 60.0f, "", PlayAnimCustomParams::kTypeId},
        {"ExplodeTri", 2, 0, 0, "BOOM", ExplodeTriCustomParams::kChunkId},
        {"EnvSample", 0, 0, 0, "", EnvSampleAttachParams::kTypeId},
        {"VisAreaProxy", 0, 0, 0, "", VisAreaCustomParams::kTypeId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<IBrushCustomParams> block = CreateCustomParams(c.kind);
        ASSERT_NE(block, nullptr);
        // With a property index of 0 the grid ids equal the local row ids in the table.
        block->SetPropertyIndex(0);
        Edit(*block, c.id, c.i, c.f, c.text);
        const std::vector<uint8_t> bytes = Stored(*block);
        std::unique_ptr<IBrushCustomParams> back = CreateCustomParams(c.kind);
        bool all = false;
        ASSERT_TRUE(Load(*back, bytes, &all));
        EXPECT_TRUE(all);
        // Comparing the stored bytes covers the fields that have no row in the table.
        EXPECT_EQ(Stored(*back), bytes);
        const CustomParamGrid a = Fill(*block), b = Fill(*back);
        ASSERT_NE(b.Find(c.id), nullptr);
        EXPECT_EQ(a.Find(c.id)->f, b.Find(c.id)->f);
        EXPECT_EQ(a.Find(c.id)->text, b.Find(c.id)->text);
        std::unique_ptr<IBrushCustomParams> copy = block->Clone();
        EXPECT_EQ(Stored(*copy), bytes);
        if (c.chunk)
            Exported(*block, c.chunk);
        else
            EXPECT_FALSE(block->IsExported());
    }
}

TEST_F(SmallKindTest, OlderRecordForms)
{
    {
        Bytes b;
        // A Wirecutter record may consist of the flags word alone; the radius then keeps its
        // default of 15.
        b.u32(0x0);
        WirecutCustomParams cut;
        bool all = false;
        ASSERT_TRUE(Load(cut, b.b, &all));
        EXPECT_TRUE(all);
        EXPECT_EQ(cut.m_CutFlags, 0u);
        EXPECT_EQ(cut.m_AreaRadius, 15.0f);
    }
    {
        Bytes b;
        // The old ExplodeTri form has no marker, so its first word is already the tessellation,
        // here 4, and the second the force, 99. It carries no message, so the one set beforehand
        // must survive.
        b.u32(4).u32(99);
        ExplodeTriCustomParams tri;
        tri.m_NotifyMsg = MakeFourCC("KEEP");
        bool all = false;
        ASSERT_TRUE(Load(tri, b.b, &all));
        EXPECT_TRUE(all);
        EXPECT_EQ(tri.m_Tessellate, 4);
        EXPECT_EQ(tri.m_ExplodeForce, 99);
        EXPECT_EQ(tri.m_NotifyMsg, MakeFourCC("KEEP"));
        Bytes v2;
        // Behind the marker comes a version byte, and 2 is refused.
        v2.u32(ExplodeTriCustomParams::kMarker).u8(2).u32(1).u32(1).u32(1);
        EXPECT_FALSE(Load(tri, v2.b));
    }
    {
        Bytes v1;
        v1.u32(1).f32(5).f32(50).f32(24);
        PlayAnimCustomParams play;
        // Cleared first, so that finding ACTIVE afterwards proves that the version 1 load sets it.
        // That form has no flags word of its own.
        play.m_PlayFlags = 0;
        ASSERT_TRUE(Load(play, v1.b));
        EXPECT_EQ(play.m_PlayFlags, PlayAnimCustomParams::ACTIVE);
        EXPECT_EQ(play.m_Fps, 24.0f);
        Bytes v3;
        v3.u32(3).f32(5).f32(50).f32(24).u32(0);
        EXPECT_FALSE(Load(play, v3.b));
        float start = 0, end = 0, fps = 0;
        // A refused load must leave a range that can still be read. Both records hold the same
        // floats, so this does not tell which of them it came from.
        EXPECT_TRUE(play.GetAnimationRange(&start, &end, &fps));
        EXPECT_EQ(end, 50.0f);
    }
    {
        Bytes env;
        // A first word of 255 is refused for this kind.
        env.u32(255).u32(0);
        EnvSampleAttachParams sample;
        EXPECT_FALSE(Load(sample, env.b));
    }
}

// Names beginning with E count as kind 5, which the grid accepts as an environment sample; others
// are kind 1.
int KindOfTestLight(const ObjectClass* light) { return light->GetName()[0] == 'E' ? 5 : 1; }
// Names beginning with C have the compiled index 4, others -1.
int32_t IndexOfTestArea(const ObjectClass* area) { return area->GetName()[0] == 'C' ? 4 : -1; }

TEST_F(SmallKindTest, ReferencesByNameAndExportedIndices)
{
    // Both queries are global and are set back to null at the end, so later tests do not inherit
    // them.
    SetLightKindQuery(&KindOfTestLight);
    SetVisAreaIndexQuery(&IndexOfTestArea);
    StandIn* plain = Add(OBJ_CLASSID_LIGHT, "Lamp");
    StandIn* env = Add(OBJ_CLASSID_LIGHT, "Env1");
    Add(OBJ_CLASSID_VISAREA, "Raw");
    Add(OBJ_CLASSID_VISAREA, "Compiled");

    EnvSampleAttachParams sample;
    sample.SetPropertyIndex(0);
    // A grid edit looks the light up by name and then asks for its kind, so Lamp is turned down
    // and Env1 is taken.
    Edit(sample, 0, 0, 0, "Lamp");
    EXPECT_EQ(sample.m_Sample.GetPtr(), nullptr) << "an ordinary light is no environment sample";
    Edit(sample, 0, 0, 0, "Env1");
    EXPECT_EQ(sample.m_Sample.GetPtr(), env);
    Reader r0{Exported(sample, EnvSampleAttachParams::kTypeId)};
    EXPECT_EQ(r0.u32(), env->GetHandle());
    Global("sample", &sample);
    Global("lamp", plain);
    Run("sample.Sample = lamp");
    EXPECT_EQ(sample.m_Sample.GetPtr(), plain) << "a script may set any object";
    EXPECT_EQ(Eval("sample.Sample.name"), "string:Lamp");
    // The script write left an undo record that brings back the reference to Env1.
    UndoLast();
    EXPECT_EQ(sample.m_Sample.GetPtr(), env);
    const std::unique_ptr<IBrushCustomParams> copy = sample.Clone();
    EXPECT_EQ(static_cast<EnvSampleAttachParams*>(copy.get())->m_Sample.GetPtr(), env);

    VisAreaCustomParams proxy;
    // An unset reference is exported as -1, the same value as an area without a compiled index.
    EXPECT_EQ(int32_t(Reader{Exported(proxy, VisAreaCustomParams::kTypeId)}.u32()), -1);
    Global("proxy", &proxy);
    EXPECT_EQ(Eval("proxy.VisArea"), "nil:nil");
    Run("proxy.VisArea = 'Raw'");
    ASSERT_NE(proxy.m_VisArea.GetPtr(), nullptr);
    EXPECT_EQ(int32_t(Reader{Exported(proxy, VisAreaCustomParams::kTypeId)}.u32()), -1) << "not compiled";
    Run("proxy.VisArea = 'Compiled'");
    EXPECT_EQ(int32_t(Reader{Exported(proxy, VisAreaCustomParams::kTypeId)}.u32()), 4);
    // A clone of this kind drops its area, while the sample above keeps its light. The temporary
    // clone lives until the end of the whole expression, so reading its pointer here is valid.
    EXPECT_EQ(static_cast<VisAreaCustomParams*>(proxy.Clone().get())->m_VisArea.GetPtr(), nullptr);
    SetLightKindQuery(nullptr);
    SetVisAreaIndexQuery(nullptr);
}

TEST_F(SmallKindTest, ActionMapScriptNamesWriteWithoutUndo)
{
    ActionMapCustomParams map;
    Global("map", &map);
    EXPECT_EQ(Eval("map.Type"), "string:BodyHide");
    // An unknown type name is stored as 0xFFFFFFFF and reads back empty; it is not rejected.
    Run("map.Type = 'other'; map.TemplateId = 'AB12'");
    EXPECT_EQ(map.m_Type, 0xFFFFFFFFu);
    EXPECT_EQ(Eval("map.Type"), "string:");
    EXPECT_EQ(Eval("map.TemplateId"), "string:AB12");
    // Names are matched without regard to case: BodyHide is the first type, value 0.
    Run("map.Type = 'bodyhide'");
    EXPECT_EQ(map.m_Type, 0u);
    // None of the three writes leaves an undo record, unlike the sample reference in the test
    // above.
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(SmallKindTest, PlayAnimationStartsItsBrushesAtTheStartFrame)
{
    WorldBrush* brush = AddBrush("Fan");
    auto play = std::make_unique<PlayAnimCustomParams>();
    play->m_StartFrame = 12.0f;
    // The raw pointer is taken before the brush becomes the owner and stays valid while the brush
    // keeps the block.
    PlayAnimCustomParams* raw = play.get();
    brush->AddCustomParam(std::move(play));
    raw->ApplyToBrush(brush);
    EXPECT_TRUE(brush->GetFlags2() & WBF2_ANIMATED);
    EXPECT_EQ(brush->GetAnimationTime(), 12.0f);

    // A StartFrame edit restarts every selected brush there.
    world->GetSelectionManager().Reset(true);
    world->GetSelectionManager().AppendObject(brush);
    CustomParamItem item;
    // Grid ids are the block's property index plus the local row, and row 0 is the start frame.
    item.id = raw->GetPropertyIndex() + 0;
    item.f = 3.0f;
    raw->OnPropertyChanged(item);
    EXPECT_EQ(brush->GetAnimationTime(), 3.0f);
}

} // namespace
} // namespace Zint::Test
