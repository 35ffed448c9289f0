// The plug-in's entry points, class directory and string table, as the host reads them.
#include "ExportFixture.h"

#include "ZintModel/PlugIn.h"

#include <cstring>

using namespace Zint;
using namespace Zint::ZintModel;

TEST(PlugIn, EntryPointsAndClassDirectory)
{
    // Reason 1 is the process attach. Passing a null handle first puts the module in the state
    // without an instance, whatever ran earlier in this process.
    DllMain(nullptr, 1, nullptr);
    EXPECT_EQ(GetString(3), nullptr) << "no strings before the instance handle is known";
    // The variable's address serves as the instance handle; the test only compares it, here and in
    // each class descriptor.
    int instance = 0;
    EXPECT_TRUE(DllMain(&instance, 1, nullptr));
    EXPECT_EQ(GetModuleInstance(), &instance);
    EXPECT_EQ(LibNumberClasses(), 6);
    // Valid indexes run from 0 to 5. One past the end and a negative index both give null.
    EXPECT_EQ(LibClassDesc(6), nullptr);
    EXPECT_EQ(LibClassDesc(-1), nullptr);
    EXPECT_EQ(LibVersion(), 0x2AF81900ul);
    // Compares just the 19 characters of the prefix, so text after it may change freely.
    EXPECT_EQ(std::strncmp(LibDescription(), "Zint model exporter", 19), 0);
    struct Row {
        Host::SClass_ID sid;
        Host::Class_ID cid;
        const char* name;
        const char* category;
        const char* internal;
    };
    // Rows stand in the index order of LibClassDesc, so a class moved there must move here too.
    // The superclass ids repeat; the class ids tell the rows apart. Those of the two attributes
    // are also written into scene text, so changing one would break the match with saved scenes.
    const Row rows[6] = {
        {0xA20, {0x0EE18098, 0x0B9B93A2}, "ZintModel", "File Exporter", "ZintModel"},
        {0x1020, {0x1C33BE45, 0x5E3005A8}, "Zint Model Attributes", "File Exporter", "ZintZmfUtil"},
        {0x1160, {0x79CD4625, 0x4C98767B}, "Zmf Material", "", "ZmfMatCustAttrib"},
        {0x1160, {0x06E15A09, 0x386931EF}, "Zmf Surface Material", "", "ZmfCollMatCustAttrib"},
        {0xA20, {0x617A3255, 0x4F6E4499}, "PolyShapeExport", "File Exporter", "PolyShapeExport"},
        {0xA20, {0x09B218C7, 0x66AC677B}, "ZintCameraExport", "File Exporter", "ZintCameraExport"},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The cast is needed for the members beyond the base descriptor, and the assert keeps a
        // null from being used below.
        auto* d = dynamic_cast<Host::ClassDesc2*>(LibClassDesc(i));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->IsPublic(), 1);
        EXPECT_EQ(d->SuperClassID(), rows[i].sid);
        EXPECT_EQ(d->ClassID(), rows[i].cid);
        EXPECT_STREQ(d->ClassName(), rows[i].name);
        EXPECT_STREQ(d->Category(), rows[i].category);
        EXPECT_STREQ(d->InternalName(), rows[i].internal);
        EXPECT_EQ(d->InitialRollupPageState(), 0x7fffffffu);
        EXPECT_EQ(d->HInstance(), &instance);
    }
    // The ids have gaps: 8 and 15 have text, while 9 gives null and not an empty string.
    EXPECT_STREQ(GetString(15), "ShaderFx");
    EXPECT_STREQ(GetString(8), "ZintZmf Attributes");
    EXPECT_EQ(GetString(9), nullptr);

    // The exporter the first class makes, as the host queries it.
    auto made = LibClassDesc(0)->Create();
    // Only borrowed: made owns the exporter and must outlive this pointer.
    auto* exporter = dynamic_cast<ZintModelExporter*>(made.get());
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->ExtCount(), 1);
    EXPECT_STREQ(exporter->Ext(0), "ZMF");
    EXPECT_STREQ(exporter->LongDesc(), "Zint 0.1 Model File");
    EXPECT_STREQ(exporter->ShortDesc(), "Zint Model");
    // EXPECT_STREQ tells null from "", so the unused message has to be a real empty string.
    EXPECT_STREQ(exporter->OtherMessage1(), "");
    EXPECT_EQ(exporter->Version(), 203u);
    EXPECT_TRUE(exporter->SupportsOptions(0, Host::SCENE_EXPORT_SELECTED));

    // Loaded into the host's class directory, the host makes its instances by id.
    Host::ClassDirectory& dir = Host::ClassDirectory::Get();
    // Loading comes before the lookups below, which search this directory.
    ASSERT_TRUE(dir.LoadPlugin(ZintModelPlugin()));
    EXPECT_NE(dir.Find(Host::SCENE_EXPORT_CLASS_ID, kZintModelClassID), nullptr);
    // Lower case on purpose: the class is named "Zmf Material", so the lookup by name must ignore
    // case.
    EXPECT_NE(dir.FindByName(Host::CUST_ATTRIB_CLASS_ID, "zmf material"), nullptr);
    Host::HostScene scene;
    Host::Interface ip(scene);
    EXPECT_NE(dynamic_cast<ZintModelExporter*>(ip.CreateInstance(Host::SCENE_EXPORT_CLASS_ID, kZintModelClassID).get()), nullptr);
}
