// The entity template library over a fixture template folder: listing order, classes over several
// files, class templates, failures and lookups.
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/Objects/tests/TemplateFolder.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// Writes small template scripts into the fixture's folder, loads them through an
// EntityTemplateLibrary and checks the classes, lookups and warnings that come out. The order
// matters in each test: files and variables are set up first, then the library is constructed and
// Load is called. The folder path in dir and the captured warnings in log come from the fixture.
class EntityTemplateTest : public TemplateFolderTest {};

TEST_F(EntityTemplateTest, FilesLoadInCaseBlindNameOrderAndShareTheirClass)
{
    // Written out of order; "b" sorts after "A" whatever the host lists first.
    WriteTemplates("b_more.zintvs", "Prop", [](Script& root) {
        // Both files give class Prop a class template, with LodDist 99 here and 10 in
        // A_first.zintvs, so the value found after loading shows which file won.
        Script* body = root.AddBlock("ClassTemplate");
        Floats(body->AddBlock("defaults"), "LodDist", {99});
        AddTemplate(root, "Prop", "Crate", "Props\\crate.zmf");
    });
    WriteTemplates("A_first.zintvs", "Prop", [](Script& root) {
        Script* body = root.AddBlock("ClassTemplate");
        Floats(body->AddBlock("defaults"), "LodDist", {10});
        AddTemplate(root, "Prop", "Barrel", "Props\\barrel.zmf");
        AddTemplate(root, "prop", "Lamp", "Props\\lamp.zmf");   // class blocks are matched case-blind
    });
    WriteTemplates("c_other.zintvs", "Actor", [](Script& root) { AddTemplate(root, "Actor", "Guard", "Men\\guard.zmf"); });
    // Not a template file by its name; a folder is not searched.
    WriteTemplates("notes.txt", "Prop", [](Script& root) { AddTemplate(root, "Prop", "Ghost", "x.zmf"); });
    // The folder's name ends in the template extension, so matching by name alone would pick it up
    // as a file.
    std::filesystem::create_directories(dir / "Templates" / "Sub.zintvs");

    EntityTemplateLibrary library;
    // Constructing the library is enough to make Get return it; Load has not run yet.
    EXPECT_EQ(EntityTemplateLibrary::Get(), &library);
    library.Load();
    ASSERT_EQ(library.GetNumClasses(), 2);
    EntityTemplateClass* prop = library.FindClass("PROP");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->actor, 0u);
    // Barrel and Lamp from A_first.zintvs plus Crate from b_more.zintvs make 3. Ghost from
    // notes.txt would make 4, which the class count above could not show because its class is Prop
    // too.
    ASSERT_EQ(prop->templates.size(), 3u);
    // Templates keep file order first and their order inside the file second, so Crate comes last
    // although it was written first.
    EXPECT_STREQ(prop->templates[0]->name.GetText(), "Barrel");
    EXPECT_STREQ(prop->templates[1]->name.GetText(), "Lamp");
    EXPECT_STREQ(prop->templates[2]->name.GetText(), "Crate");
    ASSERT_TRUE(prop->classTemplate);
    EXPECT_EQ(prop->classTemplate->lodDist, 10.0f) << "the first file's class template wins";
    EXPECT_EQ(library.FindClass("actor")->actor, 1u);

    // A null in found means the lookup must miss. A path needs a known class and a template name
    // with nothing after it, so a bare name, an empty name, an unknown class and a third part all
    // fail.
    const struct {
        const char* path;
        const char* found;
    } lookups[] = {{"prop\\CRATE", "Crate"}, {"Actor\\Guard", "Guard"}, {"Crate", nullptr},
                   {"Prop\\", nullptr},      {"Tree\\Oak", nullptr},    {"Prop\\Crate\\x", nullptr}};
    for (const auto& l : lookups) {
        const EntityTemplate* t = library.FindTemplateByPath(l.path);
        // A miss becomes "-" on both sides, because a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(std::string(t ? t->name.GetText() : "-"), std::string(l.found ? l.found : "-")) << l.path;
    }
    // The path is built from the stored names, so a lower-case query still gives "Prop\\Crate".
    EXPECT_STREQ(MakeTemplatePath(*library.FindTemplateByPath("prop\\crate")).GetText(), "Prop\\Crate");
    const EntityTemplate* byFile = library.FindTemplateByFile("props\\LAMP.zmf");
    ASSERT_NE(byFile, nullptr);
    EXPECT_STREQ(byFile->name.GetText(), "Lamp");
    EXPECT_EQ(library.FindTemplateByFile("props\\none.zmf"), nullptr);

    // Loading again starts from an empty library.
    library.Load();
    // If the second Load added to the first, the count would be 6 instead of 3.
    EXPECT_EQ(library.FindClass("Prop")->templates.size(), 3u);
}

TEST_F(EntityTemplateTest, ClassTemplatesGiveDeclarationsAndDefaultsUnlessATemplateNamesItsOwn)
{
    WriteTemplates("soldiers.zintvs", "Soldier", [](Script& root) {
        Script* body = root.AddBlock("ClassTemplate");
        Script* defaults = body->AddBlock("defaults");
        Bool(defaults, "CastLightmap", true);
        Bool(defaults, "CastSunShadow", false);
        Floats(defaults, "LodDist", {50});
        Floats(defaults, "ViewDist", {300});
        // Private, Sergeant and Medic expect scaleLock 0 through this key; Civilian, which does
        // not use the class template, expects 1.
        Bool(body, "LockScale", false);
        Floats(body->AddBlock("exportable"), "Health", {100});

        // Takes everything from the class template.
        Bool(AddTemplate(root, "Soldier", "Private", "p.zmf"), "useClassTemplate", true);
        // Its own "defaults" rebuilds the whole flag word; the distances it does not name stay.
        Script* sergeant = AddTemplate(root, "Soldier", "Sergeant", "s.zmf");
        Bool(sergeant, "useClassTemplate", true);
        // The result must be 0x08 alone. Merging with the class template's flags, 0x22, would give
        // 0x2A.
        Bool(sergeant->AddBlock("defaults"), "SelfShadowing", true);
        // Its own "exportable" replaces the class template's declaration.
        Script* medic = AddTemplate(root, "Soldier", "Medic", "m.zmf");
        Bool(medic, "useClassTemplate", true);
        // Only Kit may remain: a merge with the inherited Health would leave two common
        // parameters, and the check below allows one.
        Text(medic->AddBlock("exportable"), "Kit", "bandage");
        Bool(medic, "PouchSlot", true);
        // Without the class template.
        Script* civilian = AddTemplate(root, "Soldier", "Civilian", "c.zmf");
        Bool(civilian->AddBlock("defaults"), "RecvSunShadow", false);
        // No "editor" block: fails alone.
        root.AddBlock("Soldier", "Broken")->AddBlock("notes");
    });
    WriteTemplates("no_class.zintvs", nullptr, [](Script& root) { AddTemplate(root, "Soldier", "Lost", "l.zmf"); });
    // Dog asks for a class template that Animal does not have, so the template fails, and its
    // class, then empty, is dropped as well.
    WriteTemplates("orphan.zintvs", "Animal", [](Script& root) {
        Bool(AddTemplate(root, "Animal", "Dog", "d.zmf"), "useClassTemplate", true);
    });
    {
        // Written as raw text, since the script helpers would produce a file that parses.
        std::FILE* f = std::fopen((dir / "Templates" / "junk.zintvs").string().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a script", f);
        std::fclose(f);
    }

    EntityTemplateLibrary library;
    library.Load();
    // A null param stands for a template that declares no parameters.
    const struct {
        const char* path;
        uint32_t flags;
        float lod, view;
        uint8_t lock;
        const char* param;
        uint32_t extra;
    } cases[] = {
        {"Soldier\\Private", 0x22, 50, 300, 0, "Health", 0},
        {"Soldier\\Sergeant", 0x08, 50, 300, 0, "Health", 0},
        {"Soldier\\Medic", 0x22, 50, 300, 0, "Kit", EntityTemplate::EXTRA_POUCH_SLOT},
        {"Soldier\\Civilian", 0x04, 0, 0, 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const EntityTemplate* t = library.FindTemplateByPath(c.path);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->flags, c.flags);
        EXPECT_EQ(t->lodDist, c.lod);
        EXPECT_EQ(t->viewDist, c.view);
        EXPECT_EQ(t->scaleLock, c.lock);
        EXPECT_EQ(t->extraFlags, c.extra);
        // The declaration object must exist even for Civilian, which declares nothing, so
        // HasParams can be asked without a null check.
        ASSERT_NE(t->decl, nullptr);
        if (c.param) {
            EXPECT_NE(t->decl->FindParam(c.param, -1), nullptr);
            EXPECT_EQ(t->decl->GetCommon().size(), 1u);
        } else {
            EXPECT_FALSE(t->decl->HasParams());
        }
    }
    EXPECT_EQ(library.FindTemplateByPath("Soldier\\Broken"), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Failed to load entity template <Soldier,Broken>"));
    // The message is matched in two pieces because the path between them depends on the test
    // folder.
    EXPECT_TRUE(log.Has("WARNING: Template class not specified for entity templates <"));
    EXPECT_TRUE(log.Has("no_class.zintvs>"));
    EXPECT_TRUE(log.Has("WARNING: Class Template not specified for class <Animal>"));
    EXPECT_TRUE(log.Has("WARNING: Failed to load entity template <Animal,Dog>"));
    EXPECT_EQ(library.FindClass("Animal"), nullptr) << "a class left without templates goes again";
    EXPECT_TRUE(log.Has("WARNING: Failed to load entity template <"));
    // The file name ties the warning to junk.zintvs; the text before it also begins the warnings
    // for Broken and Dog.
    EXPECT_TRUE(log.Has("junk.zintvs>"));
}

TEST_F(EntityTemplateTest, AFolderVariableWithoutTheClosingBackslashListsTheParentFolder)
{
    // The only template file lies inside Templates, so a search of the parent folder finds no
    // class and the count stays 0.
    WriteTemplates("a.zintvs", "Prop", [](Script& root) { AddTemplate(root, "Prop", "Crate", "c.zmf"); });
    e_templatesdir.SetString("game:Templates");
    EntityTemplateLibrary library;
    library.Load();
    EXPECT_EQ(library.GetNumClasses(), 0);
}

} // namespace
} // namespace Zint::Test
