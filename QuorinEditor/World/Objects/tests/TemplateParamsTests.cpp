// Parameter declarations from VScript blocks, signatures and set refresh; the stored set in its three
// tags and the game export block.
#include "World/Objects/TemplateParams.h"
#include "World/Objects/tests/ObjectsTestHelpers.h"

#include "Kernel/MemoryExporter.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

using TM = ITemplateManager;

// Loads one block of keys and checks the resulting declarations against a table. The kind and
// number of a key's values pick the type: one float stays a float, two make a vector and five a
// four-part vector, while three ints make a colour and two stay an int. A ui_decl block can then
// change that type or add flags, text and a range.
TEST(TemplateDeclarationTest, KeysAndHintsGiveTheTypes)
{
    Script root;
    root.InitRoot();
    Floats(&root, "Speed", {1.5f});
    Floats(&root, "Offset", {1, 2});
    Floats(&root, "Plane", {1, 2, 3, 4, 5});
    Ints(&root, "Tint", {300, 2, 3});
    Ints(&root, "Pair", {7, 8});
    Bool(&root, "Enabled", true);
    Text(&root, "Label", "hello");
    Floats(&root, "Choice", {2});
    Ints(&root, "Mode", {1});
    Text(&root, "Target", "");
    Text(&root, "Pack", "");
    Text(&root, "Head", "");
    Ints(&root, "Count", {5});
    Script* ui = root.AddBlock("ui_decl", "Choice");
    Text(ui, "TextSelect", "a|b");   // on a float: nothing changes
    // This block says "mode" for the key "Mode", and the next one is spelt UI_DECL, so the table
    // holds only if block types and parameter names match without regard to case.
    ui = root.AddBlock("ui_decl", "mode");
    Text(ui, "TextSelect", "walk|run");
    ui = root.AddBlock("UI_DECL", "Target");
    Text(ui, "File", "zmf");
    Text(ui, "ObjectName", "actor");
    ui = root.AddBlock("ui_decl", "Pack");
    // Hidden accounts for the expected flags value of 1, while EquipPack turns the string key into
    // T_EQUIPPACK.
    Bool(ui, "Hidden", true);
    Bool(ui, "EquipPack", true);
    ui = root.AddBlock("ui_decl", "Head");
    Text(ui, "MeshEnable", "helmet");
    ui = root.AddBlock("ui_decl", "Count");
    // Range ends lose their fraction toward zero: -2.7 is expected back as -2, not -3, and 9.9 as
    // 9.
    Floats(ui, "RangeStart", {-2.7f});
    Floats(ui, "RangeEnd", {9.9f});
    const auto doc = ToDocument(root);
    TM manager;
    manager.Load(*doc);

    const struct {
        const char* name;
        int32_t type;
        uint32_t first;
        int32_t flags;
        const char* text;
    } cases[] = {
        {"Speed", TM::T_FLOAT, 0x3FC00000, 0, ""},
        {"Offset", TM::T_VECTOR, 0x3F800000, 0, ""},
        {"Plane", TM::T_VECTOR4, 0x3F800000, 0, ""},
        {"Tint", TM::T_COLOR, 0x2C0203, 0, ""},   // each value cut to 8 bits
        {"Pair", TM::T_INT, 7, 0, ""},
        {"Enabled", TM::T_BOOL, 1, 0, ""},
        {"Label", TM::T_STRING, 0, 0, "hello"},
        {"Choice", TM::T_FLOAT, 0x40000000, 0, ""},
        {"Mode", TM::T_TEXTSELECT, 1, 0, "walk|run"},
        {"Target", TM::T_OBJECTNAME, 6, 0, ""},
        {"Pack", TM::T_EQUIPPACK, 0, 1, ""},
        {"Head", TM::T_MESHENABLE, 0, 0, "helmet"},
        {"Count", TM::T_INT, 5, 0, ""},
    };
    // Thirteen keys must give thirteen declarations, so the ui_decl blocks may not be counted as
    // parameters or templates' keys here.
    ASSERT_EQ(manager.GetCommon().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TM::Declaration* d = manager.FindParam(c.name, -1);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Decl, c.type);
        // The first value is compared as raw bits, which is why the float rows list bit patterns:
        // 1.5 is 0x3FC00000 and 2.0 is 0x40000000. For the object name it holds the kind, 6 for
        // "actor".
        EXPECT_EQ(d->value[0], c.first);
        EXPECT_EQ(d->flags, c.flags);
        EXPECT_EQ(d->text, c.text);
    }
    const TM::Declaration* plane = manager.FindParam("plane", -1);
    EXPECT_EQ(plane->GetFloat(3), 4.0f) << "the first four of five kept";
    // Offset has only two floats, so the third component of its vector must read as zero.
    EXPECT_EQ(manager.FindParam("Offset", -1)->value[2], 0u);
    EXPECT_EQ(manager.FindParam("Target", -1)->owner, 0) << "the file kind stays with the declaration";
    const TM::Declaration* count = manager.FindParam("Count", -1);
    EXPECT_EQ(int32_t(count->range[0]), -2);
    EXPECT_EQ(int32_t(count->range[1]), 9);
    EXPECT_EQ(manager.FindParam("Speed", -1)->GetFloat(0), 1.5f);
}

// A manager with common parameters and templates, loaded from a block.
std::unique_ptr<TM> Manager(const char* renamed = "Health", bool emptyTemplate = false)
{
    Script root;
    root.InitRoot();
    Floats(&root, renamed, {100});
    Text(&root, "Owner", "nobody");
    Script* patrol = root.AddBlock("Patrol");
    Ints(patrol, "Laps", {3});
    if (emptyTemplate)
        root.AddBlock("Empty");
    Script* guard = root.AddBlock("Guard");
    Bool(guard, "Alert", false);
    auto m = std::make_unique<TM>();
    // The document is a temporary that dies at the end of this statement, so nothing the tests
    // later read from the manager may still point into it.
    m->Load(*ToDocument(root));
    return m;
}

// Recomputes the signature independently, then moves a filled set from one group of declarations
// to another. Renaming a parameter must change the signature; an empty template must not, even
// though it stands between the two real ones.
TEST(TemplateDeclarationTest, SignaturesFollowTheDeclarationsAndRefreshKeepsMatchingValues)
{
    const auto base = Manager();
    EXPECT_EQ(base->GetTemplateCount(), 2);
    EXPECT_EQ(Manager("Health", true)->GetTemplateCount(), 2) << "a template without keys is not kept";
    EXPECT_EQ(Manager("Health", true)->GetSignature(), base->GetSignature());
    const auto renamed = Manager("Vigour");
    EXPECT_NE(renamed->GetSignature(), base->GetSignature());

    // The signature by hand: common "Health" (float) and "Owner" (string), then templates added and
    // multiplied in turn.
    const auto mix = [](uint32_t& s, bool& mul, const char* text) {
        // Letters are upper-cased, then added and multiplied in alternation, with wrap-around at
        // 32 bits. The flag is passed by reference, so the alternation runs on into the next
        // common name; "Health" has six letters, so "Owner" begins with an add again.
        for (const char* p = text; *p; ++p) {
            char c = *p >= 'a' && *p <= 'z' ? char(*p - 32) : *p;
            s = mul ? s * uint32_t(int32_t(int8_t(c))) : s + uint32_t(int32_t(int8_t(c)));
            mul = !mul;
        }
    };
    uint32_t s = 0;
    bool mul = false;
    s += TM::T_FLOAT;
    mix(s, mul, "Health");
    s += TM::T_STRING;
    mix(s, mul, "Owner");
    // A template starts from zero with its own flags: its name gives one sum, its parameter's type
    // and name another, and the two are added. Nothing carries over from the common part until the
    // result is combined below.
    const auto templ = [&](const char* name, int32_t type, const char* param) {
        uint32_t t = 0, p = 0;
        bool m1 = false, m2 = false;
        mix(t, m1, name);
        p += uint32_t(type);
        mix(p, m2, param);
        return t + p;
    };
    // Patrol is added and Guard multiplied, so swapping the two templates would generally give
    // another signature.
    s = s + templ("Patrol", TM::T_INT, "Laps");
    s = s * templ("Guard", TM::T_BOOL, "Alert");
    EXPECT_EQ(base->GetSignature(), int32_t(s));

    // A set made under the old declarations, changed, then refreshed from the renamed ones.
    TemplateParams set;
    // The set holds common parameters first, then those of each template: Health, Owner, Laps,
    // Alert. The owner is the template's index, 0 for Patrol and 1 for Guard.
    base->InitParams(set);
    ASSERT_EQ(set.GetCount(), 4);
    EXPECT_EQ(set.m_Params[2].owner, 0);
    EXPECT_EQ(set.m_Params[3].owner, 1);
    set.FindParam("Health")->SetFloat(0, 5.0f);
    set.FindParam("Owner")->text = "Ann";
    set.FindParam("Laps")->value[0] = 9;
    // The copy of Health gets a type code that is no valid one, giving the refresh a fifth entry
    // that it has to discard.
    set.m_Params.push_back(set.m_Params[0]);
    set.m_Params.back().Decl = 40;   // an invalid code is dropped
    renamed->UpdateParams(set);
    EXPECT_EQ(set.m_Signature, renamed->GetSignature());
    // Vigour, Owner, Laps and Alert remain. Health has no declaration any more, so its edited 5.0
    // is lost and is not carried over to Vigour.
    ASSERT_EQ(set.GetCount(), 4);
    EXPECT_EQ(set.FindParam("Health"), nullptr);
    EXPECT_EQ(set.FindParam("Vigour")->GetFloat(0), 100.0f) << "the new name takes its default";
    EXPECT_EQ(set.FindParam("Owner")->text, "Ann");
    EXPECT_EQ(set.FindParam("Laps")->value[0], 9u);
}

// A stored string must survive a change of type to object name, since both keep their content in
// the text. Type and kind come from the new declaration, the text from the old entry.
TEST(TemplateDeclarationTest, AStoredTextKeepsItsValueWhenItsDeclarationBecomesAnObjectName)
{
    Script root;
    root.InitRoot();
    Text(&root, "Target", "");
    Script* ui = root.AddBlock("ui_decl", "Target");
    Text(ui, "ObjectName", "Entity");
    TM manager;
    manager.Load(*ToDocument(root));
    TemplateParams set;
    TM::Declaration old;
    old.Decl = TM::T_STRING;
    // Lower case on purpose: the stored "target" still has to be paired with the declared
    // "Target".
    old.name = "target";
    old.text = "GRD1";
    set.m_Params.push_back(old);
    manager.UpdateParams(set);
    ASSERT_EQ(set.GetCount(), 1);
    EXPECT_EQ(set.m_Params[0].Decl, TM::T_OBJECTNAME);
    EXPECT_EQ(set.m_Params[0].text, "GRD1");
    EXPECT_EQ(set.m_Params[0].value[0], 5u) << "the declared object kind";
}

// Covers a round trip through Write and Read, the two older tags built by hand, and three kinds of
// broken input. An unknown tag or a negative count must leave the set alone, while a truncated
// file keeps the entries read before the end.
TEST(TemplateParamSetTest, StoredSetsReadInEveryTagAndWriteAsTheNewest)
{
    const auto manager = Manager();
    TemplateParams set;
    manager->InitParams(set);
    TM::Declaration select;
    select.Decl = TM::T_TEXTSELECTSTRING;
    select.name = "Mood";
    select.value[0] = 1;
    select.text = "calm|angry";
    set.m_Params.push_back(select);
    TM::Declaration mesh;
    mesh.Decl = TM::T_MESHENABLE;
    mesh.name = "Hat";
    mesh.text = "hat01";
    mesh.value[0] = 1;
    mesh.flags = 1;
    set.m_Params.push_back(mesh);
    TempFile file;
    ASSERT_TRUE(set.Write(file.f));
    // Write leaves the position at the end of the file, so Read would find nothing without this.
    std::rewind(file.f);
    TemplateParams back;
    ASSERT_TRUE(back.Read(file.f));
    EXPECT_EQ(back.m_Signature, set.m_Signature);
    ASSERT_EQ(back.GetCount(), set.GetCount());
    for (int i = 0; i < set.GetCount(); ++i) {
        SCOPED_TRACE(i);
        const auto &a = set.m_Params[size_t(i)], &b = back.m_Params[size_t(i)];
        EXPECT_EQ(a.Decl, b.Decl);
        EXPECT_EQ(a.owner, b.owner);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_STREQ(a.name.GetText(), b.name.GetText());
        EXPECT_EQ(a.value[0], b.value[0]);
        EXPECT_EQ(a.text, b.text);
    }

    // "PTd": no flags word; "PTe": a select string has no option list.
    Bytes d;
    // The header is tag, signature and count. Each entry then has type, owner, name and value, and
    // a missing flags word must read as 0.
    d.U32(TemplateParams::kTagD).I32(77).I32(2);
    d.I32(TM::T_INT).I32(-1).Str("Laps").U32(4);
    d.I32(TM::T_TEXTSELECTSTRING).I32(-1).Str("Mood").U32(1);
    TempFile old(d.data);
    TemplateParams fromD;
    ASSERT_TRUE(fromD.Read(old.f));
    EXPECT_EQ(fromD.m_Signature, 77);
    ASSERT_EQ(fromD.GetCount(), 2);
    EXPECT_EQ(fromD.m_Params[0].flags, 0);
    EXPECT_EQ(fromD.m_Params[0].value[0], 4u);
    EXPECT_EQ(fromD.m_Params[1].value[0], 1u);
    EXPECT_EQ(fromD.m_Params[1].text, "");

    Bytes e;
    // Here the flags word stands between owner and name: type, owner 0, flags 1, "Mood", value 2.
    e.U32(TemplateParams::kTagE).I32(5).I32(1).I32(TM::T_TEXTSELECTSTRING).I32(0).I32(1).Str("Mood").U32(2);
    TempFile older(e.data);
    TemplateParams fromE;
    ASSERT_TRUE(fromE.Read(older.f));
    EXPECT_EQ(fromE.m_Params[0].flags, 1);
    EXPECT_EQ(fromE.m_Params[0].value[0], 2u);

    // An unknown tag warns and leaves the set as it was.
    LogCapture log;
    TempFile bad(Bytes().U32(0x00675450).I32(0).I32(0).data);
    EXPECT_FALSE(back.Read(bad.f));
    EXPECT_TRUE(log.Has("WARNING: Invalid template params version"));
    EXPECT_EQ(back.GetCount(), set.GetCount());

    // A count far beyond the file ends with the file, without a huge allocation.
    TempFile cut(Bytes().U32(TemplateParams::kTagF).I32(0).I32(0x7FFFFFFF).I32(TM::T_INT).I32(-1).I32(0).Str("A").U32(1).data);
    // The count promises 2147483647 entries but only one follows. Read fails at the second, and
    // the complete first entry stays in the set.
    TemplateParams partial;
    EXPECT_FALSE(partial.Read(cut.f));
    EXPECT_EQ(partial.GetCount(), 1);

    // A negative count is refused with the set untouched.
    TempFile negative(Bytes().U32(TemplateParams::kTagF).I32(9).I32(-3).data);
    EXPECT_FALSE(back.Read(negative.f));
    // The header carries signature 9, so this also shows that the count is checked before the
    // signature is stored.
    EXPECT_EQ(back.m_Signature, set.m_Signature);
    EXPECT_EQ(back.GetCount(), set.GetCount());
}

// The block is a header of tag, entry count and pool size, then the pool of NUL-ended strings,
// then one record per parameter. An empty set still writes the twelve-byte header.
TEST(TemplateParamSetTest, ExportBlockPoolsNamesAndTexts)
{
    MemoryExporter empty;
    TemplateParams().Export(empty);
    EXPECT_EQ(empty.GetBytes(), Bytes().U32(0x00C85450).I32(0).U32(0).data);

    TemplateParams set;
    TM::Declaration choice;
    choice.Decl = TM::T_TEXTSELECTSTRING;
    choice.name = "Abc";
    choice.value[0] = 1;
    choice.text = "a|b|c";
    TM::Declaration speed;
    speed.Decl = TM::T_FLOAT;
    speed.name = "S";
    speed.SetFloat(0, 2.0f);
    TM::Declaration label;
    label.Decl = TM::T_STRING;
    label.name = "L";
    label.text = "xy";
    TM::Declaration tint;
    tint.Decl = TM::T_COLOR;
    tint.name = "T";
    tint.value[0] = 0x102030;
    set.m_Params = {choice, speed, label, tint};
    MemoryExporter out;
    set.Export(out);
    // The length is given because the text contains NULs and would otherwise end after "Abc".
    // Offsets are Abc 0, b 4, S 6, L 8, xy 10 and T 13. Of "a|b|c" only option 1, "b", is pooled.
    const std::string pool("Abc\0b\0S\0L\0xy\0T\0", 15);
    Bytes want;
    want.U32(0x00C85450).I32(4).U32(uint32_t(pool.size()));
    for (char c : pool)
        want.U8(uint8_t(c));
    want.U32(TM::T_TEXTSELECTSTRING).U32(0).U32(4);   // no value: the option follows the name
    // A record is type, name offset and name size with its NUL, then a value for types that have
    // one. Offset plus size finds a pooled text: for L, 8 + 2 = 10, where "xy" starts.
    want.U32(TM::T_FLOAT).U32(6).U32(2).F32(2.0f);
    want.U32(TM::T_STRING).U32(8).U32(2);
    want.U32(TM::T_COLOR).U32(13).U32(2).U32(0x102030);
    EXPECT_EQ(out.GetBytes(), want.data);
}

TEST(TemplateParamSetTest, OptionLists)
{
    // An index outside the list and a blank option both give an empty string, so the result alone
    // cannot tell them apart.
    const struct {
        const char* options;
        int index;
        const char* item;
    } cases[] = {{"a|b|c", 0, "a"}, {"a|b|c", 2, "c"}, {"a|b|c", 3, ""}, {"a|b|c", -1, ""}, {"", 0, ""}, {"a||c", 1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetSelectListItem(c.options, c.index), c.item) << c.options << " " << c.index;
    // The search ignores case and returns the zero-based position, or -1 if there is no match; an
    // empty item is not found in an empty list.
    EXPECT_EQ(FindSelectListItem("RUN", "walk|run"), 1);
    EXPECT_EQ(FindSelectListItem("fly", "walk|run"), -1);
    EXPECT_EQ(FindSelectListItem("", ""), -1);
}

} // namespace
} // namespace Zint::Test
