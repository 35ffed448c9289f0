// The kind registry, the row-id span of each block, and the script and batch-edit protocol all kinds
// share, shown on the door.
#include "World/Brushes/Custom/DoorParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

#include "Kernel/FourCC.h"

namespace Zint::Test {
namespace {

using RegistryTest = CustomTest;

// The table fixes the order as well as the content, because names, flags and property lists are
// fetched by index. Inserting a kind in the middle would move all the later ones.
TEST_F(RegistryTest, NamesFlagsAndFactoryByName)
{
    const struct {
        const char* name;
        bool flagA, flagB;
        uint32_t typeId;
    } rows[] = {
        {"Door", true, true, 0x444F4F52},        {"Wirecutter", true, false, 0x57435554},
        {"Water", true, false, 0x57415452},      {"VolumeFog", true, false, 0x56464F47},
        {"EnvSample", true, true, 0x454E5653},   {"VisAreaProxy", false, true, 0x56495341},
        {"AnimFrame", true, true, 0x4146524D},   {"ExplodeTri", true, false, 0x45585054},
        {"Cloth", true, true, 0x434C5448},       {"ScriptPhys", true, true, 0x53435048},
        {"ActionMap", true, true, 0x4143544D},   {"PlayAnimation", true, true, 0x504C414D},
        {"Lift", true, true, 0x4C494654},        {"LightSwitch", true, true, 0x4C545357},
        {"ReflectionSample", true, true, 0x5245464C},
    };
    // This stops the test on a wrong count, so the loop never asks for a kind outside the table.
    ASSERT_EQ(GetCustomParamsKindCount(), 15);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(GetCustomParamsKindName(i), rows[i].name);
        EXPECT_EQ(GetCustomParamsFlagA(i), rows[i].flagA);
        EXPECT_EQ(GetCustomParamsFlagB(i), rows[i].flagB);
        EXPECT_EQ(GetCustomParamsFlagAByName(rows[i].name), rows[i].flagA);
        std::unique_ptr<IBrushCustomParams> block = CreateCustomParams(rows[i].name);
        if (!block)
            continue;   // kinds are checked one by one in their own tests
        EXPECT_STREQ(block->GetTypeName(), rows[i].name);
        EXPECT_EQ(block->GetTypeId(), rows[i].typeId);
        EXPECT_EQ(block->GetPropertyIndex(), 0xFFFFFFFFu);
        EXPECT_EQ(block->GetParent(), nullptr);
    }
    // The factory ignores letter case but needs the whole name. The flag lookup compares exactly
    // and falls back to true, so "door" gets the fallback, and only a kind whose flag is false,
    // such as VisAreaProxy, shows that a match was found.
    EXPECT_NE(CreateCustomParams("door"), nullptr);
    EXPECT_NE(CreateCustomParams("DOOR"), nullptr);
    EXPECT_EQ(CreateCustomParams("Doors"), nullptr);
    EXPECT_TRUE(GetCustomParamsFlagAByName("door")) << "no exact match: true, as for an unknown name";
    EXPECT_TRUE(GetCustomParamsFlagAByName("Nothing"));
    EXPECT_FALSE(GetCustomParamsFlagAByName("VisAreaProxy"));

    std::vector<std::string> names;
    GetCustomParamsPropertyNames(0, names);
    // There are 22 names for a span of 23 row ids: the properties take local ids 1 to 22, and
    // local id 0 has no name in this list.
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names.front(), "RightHand");
    EXPECT_EQ(names.back(), "SafeCodeLock");
    names.clear();
    // An index past the end or below zero adds nothing to the list.
    GetCustomParamsPropertyNames(15, names);
    GetCustomParamsPropertyNames(-1, names);
    EXPECT_TRUE(names.empty());
}

// The span returned by FillGrid is the base for the next block. The first door at 61 owns 61 to
// 83, so the second starts at 61 + 23 = 84 and its local row 2 is 86. If hidden rows shortened the
// span, ids would move whenever a lock pick was set.
TEST_F(RegistryTest, SecondBlockRowsStartAfterTheFirstSpan)
{
    DoorCustomParams first, second;
    CustomParamGrid grid;
    first.SetPropertyIndex(61);
    const uint32_t span = first.FillGrid(grid);
    EXPECT_EQ(span, 23u);
    EXPECT_EQ(grid.FindLabel("SafeCodeLock"), nullptr) << "hidden while LockPick is 0, span kept";
    second.SetPropertyIndex(61 + span);
    second.FillGrid(grid);
    EXPECT_TRUE(first.OwnsRow(61) && first.OwnsRow(83) && !first.OwnsRow(84) && !first.OwnsRow(60));
    EXPECT_TRUE(second.OwnsRow(84) && !second.OwnsRow(83));
    ASSERT_NE(grid.Find(84 + 2), nullptr);
    EXPECT_EQ(grid.Find(84 + 2)->label, "OpenTime");
}

// Batch edits match the name with its exact letter case, unlike script access, and convert the
// text to the type of the row. A name that doesn't match is ignored without a message.
TEST_F(RegistryTest, BatchTextNeedsTheExactNameAndConvertsByType)
{
    DoorCustomParams door;
    door.SetPropertyIndex(61);
    door.SetPropertyText("openspeed", "4");
    EXPECT_EQ(door.m_OpenSpeed, 1.0f) << "another letter case does nothing";
    door.SetPropertyText("OpenSpeed", "4.5");
    EXPECT_EQ(door.m_OpenSpeed, 4.5f);
    door.SetPropertyText("SeeThrough", "5");
    EXPECT_TRUE(door.m_DoorFlags & DOOR_SEE_THROUGH) << "any value other than 0 counts as 1";
    door.SetPropertyText("RightHand", "0");
    EXPECT_FALSE(door.m_DoorFlags & DOOR_RIGHT_HAND);
    door.SetPropertyText("LockPick", "3");
    EXPECT_EQ(door.m_LockPick, 3);
    door.SetPropertyText("StringId", "AB");
    EXPECT_EQ(door.m_StringId, StringToFourCC("AB"));
    door.SetPropertyText("Mode", "1");
    EXPECT_EQ(door.m_Mode, 0u) << "list rows take no text";
    // The base is still the one set at the start, so a block shown in the grid keeps its row ids
    // across a batch edit.
    EXPECT_EQ(door.GetPropertyIndex(), 61u) << "the grid's row index stays";
}

// Reading an unknown name or a number gives nil, and writing one is ignored. Of the five
// assignments in the long script only three reach a row, hence three undo records.
TEST_F(RegistryTest, ScriptReadsAndWritesTableRowsWithUndo)
{
    WorldBrush* brush = AddBrush("Gate");
    brush->AddCustomParam(std::make_unique<DoorCustomParams>());
    auto* door = static_cast<DoorCustomParams*>(brush->GetCustomParamsAt(0));
    Global("door", door);
    EXPECT_EQ(Eval("door.OPENSPEED"), "float:1");
    EXPECT_EQ(Eval("door.Mode"), "string:Simple");
    EXPECT_EQ(Eval("door.Unknown"), "nil:nil");
    EXPECT_EQ(Eval("door[1]"), "nil:nil");
    Run("door.openspeed = 2.5; door.seethrough = true; door.LockPick = 4; door.Nothing = 3; door[2] = 1");
    ASSERT_FALSE(Errored());
    EXPECT_EQ(door->m_OpenSpeed, 2.5f);
    EXPECT_TRUE(door->m_DoorFlags & DOOR_SEE_THROUGH);
    EXPECT_EQ(door->m_LockPick, 4);
    EXPECT_EQ(GetUndoCount(), 3);
    EXPECT_EQ(door->GetPropertyIndex(), 0xFFFFFFFFu) << "the index is restored after a script write";
    // Three undos take the writes back newest first. The single redo then starts from the oldest,
    // so OpenSpeed returns to 2.5.
    UndoLast();
    UndoLast();
    UndoLast();
    EXPECT_EQ(door->m_OpenSpeed, 1.0f);
    EXPECT_FALSE(door->m_DoorFlags & DOOR_SEE_THROUGH);
    EXPECT_EQ(door->m_LockPick, 0);
    RedoNext();
    EXPECT_EQ(door->m_OpenSpeed, 2.5f);
}

// Both a script variable and an undo record can outlive the block they refer to. Script access
// must then raise an error, and undo and redo must pass over the block without touching it.
TEST_F(RegistryTest, RemovedBlockGivesScriptErrorsAndInertUndo)
{
    WorldBrush* brush = AddBrush("Gate");
    brush->AddCustomParam(std::make_unique<DoorCustomParams>());
    Global("brush", brush);
    // The global d is taken while the block exists and is used again after the removal, so it
    // tests a reference that was good once.
    Run("d = brush.custom.door; d.OpenSpeed = 3");
    ASSERT_FALSE(Errored());
    ASSERT_EQ(GetUndoCount(), 1);
    Run("brush.remove_door(); d.OpenSpeed = 4");
    EXPECT_TRUE(Errored()) << "the removed block is not reached";
    EXPECT_EQ(brush->GetNumCustomParams(), 0);
    Run("local x = d.OpenSpeed");
    EXPECT_TRUE(Errored());
    UndoLast();   // the record over the removed block does nothing
    RedoNext();
    SUCCEED();
}

} // namespace
} // namespace Zint::Test

namespace Zint::Test {
namespace {

// Runs over each registered kind, so a new kind is covered as soon as it is registered. Here a
// kind that can't be created fails the test, whereas the name table above skips it.
TEST_F(RegistryTest, EveryKindDrawsAndClonesWithoutAnOwnerOrWithOne)
{
    WorldBrush* brush = AddBrush("Any");
    for (int i = 0; i < GetCustomParamsKindCount(); ++i) {
        SCOPED_TRACE(GetCustomParamsKindName(i));
        std::unique_ptr<IBrushCustomParams> block = CreateCustomParams(GetCustomParamsKindName(i));
        ASSERT_NE(block, nullptr) << "every kind is registered";
        // Drawing comes first without a brush and without a parent; a kind that reads its parent
        // here without checking it would crash.
        block->Render(nullptr);
        block->SetParent(brush);
        block->Render(brush);
        block->ApplyToBrush(brush);
        const std::unique_ptr<IBrushCustomParams> copy = block->Clone();
        EXPECT_STREQ(copy->GetTypeName(), block->GetTypeName());
        EXPECT_EQ(copy->GetParent(), nullptr);
        // No references are set on a new block, so even kinds whose clone drops them must store
        // the same bytes as the source.
        EXPECT_EQ(Stored(*copy), Stored(*block));
    }
}

} // namespace
} // namespace Zint::Test
