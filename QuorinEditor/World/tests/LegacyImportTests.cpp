// The legacy level import on files made by a small writer: the header checks, brushes and their
// names, unknown and unsupported chunks, occluders, and files cut or sized to mislead.
#include "World/LegacyImport.h"
#include "World/tests/LegacyFileWriter.h"
#include "World/tests/WorldFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfOccluder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// An occluder object as the visibility subsystem will make it.
class ImportedOccluder : public TestOccluder, public IImportedOccluder {
public:
    // Hands out the shape itself, so the importer fills the object's own member and the test can
    // count its vertices and polygons afterwards.
    ZmfOccluder& GetOccluderShape() override { return m_shape; }
    // Stores the six values in the order they come, which lets the test check the importer's
    // order.
    void SetBoundValues(const float values[6]) override
    {
        for (int i = 0; i < 6; ++i)
            m_bounds[i] = values[i];
    }
    void ResetTransform() override { ++m_resets; }
    ZmfOccluder m_shape;
    float m_bounds[6] = {};
    int m_resets = 0;
};

// The class id is not needed, since this function is registered for the occluder id alone.
std::unique_ptr<ObjectClass> MakeOccluder(uint32_t) { return std::make_unique<ImportedOccluder>(); }

class LegacyImportTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // From here until the registrar is released, an object asked for by the occluder id is an
        // ImportedOccluder. The casts in Occluders depend on this.
        registrar = std::make_unique<ObjectFactoryRegistrar>(OBJ_CLASSID_OCCLUDER, &MakeOccluder);
        ASSERT_TRUE(registrar->IsRegistered());
    }
    void TearDown() override
    {
        // The world goes before the registrar, so the objects in it are destroyed while their
        // factory is still registered.
        world.reset();
        registrar.reset();
        WorldTest::TearDown();
    }
    bool Import(const std::vector<uint8_t>& bytes) { return importer.ImportBytes(bytes.data(), bytes.size(), world.get()); }
    // Gives one text for each brush in list order, as name=model@x,y,z, so one comparison covers
    // count, order, names, paths and positions.
    std::vector<std::string> Brushes()
    {
        std::vector<std::string> out;
        world->ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
            Vector3 p;
            o->GetPosition(&p);
            char text[64];
            std::snprintf(text, sizeof text, "@%g,%g,%g", double(p.x), double(p.y), double(p.z));
            out.push_back(std::string(o->GetName()) + "=" + static_cast<TestBrush*>(o)->m_model + text);
        });
        return out;
    }
    // The pointers are borrowed from the world's list and are good only until those objects are
    // deleted.
    std::vector<ImportedOccluder*> Occluders()
    {
        std::vector<ImportedOccluder*> out;
        world->ForEachInList(OBJ_CLASSID_OCCLUDER, [&](ObjectClass* o) { out.push_back(static_cast<ImportedOccluder*>(o)); });
        return out;
    }

    ImportZLF importer;
    std::unique_ptr<ObjectFactoryRegistrar> registrar;
};

TEST_F(LegacyImportTest, HeaderChecksSetTheErrorText)
{
    // This is the text before any import. It also stays after a successful one, so it says nothing
    // by itself about failure.
    EXPECT_STREQ(importer.GetErrorText(), "Bad file");
    EXPECT_STREQ(importer.GetFilter(), "Zint Level (*.ZLF)");
    EXPECT_STREQ(importer.GetExtension(), "ZLF");
    // The header is 12 bytes: the magic, one more word and the version. A file of 8 bytes has a
    // good magic but no version, and so is reported as an unsupported version and not as an
    // unknown format.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;   // null: succeeds
    } cases[] = {
        {"empty", {}, "Unknown file format"},
        {"magic only", {'Z', 'L', 'E', 'F'}, "Unknown file format"},
        {"wrong magic", ZlfWriter(2, "ZLEX").Bytes(), "Unknown file format"},
        {"no version", {'Z', 'L', 'E', 'F', 0, 0, 0, 0}, "Unsupported file version"},
        {"version 1", ZlfWriter(1).Bytes(), "Unsupported file version"},
        {"version 3", ZlfWriter(3).Bytes(), "Unsupported file version"},
        {"header only", ZlfWriter().Bytes(), nullptr},
    };
    for (const auto& c : cases) {
        // A new importer for each case, so the error text of one cannot pass for that of the next.
        ImportZLF fresh;
        EXPECT_EQ(fresh.ImportBytes(c.bytes.data(), c.bytes.size(), world.get()), c.error == nullptr) << c.what;
        EXPECT_STREQ(fresh.GetErrorText(), c.error ? c.error : "Bad file") << c.what;
    }
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 0);

    // Through a path: a missing file, then the header-only file on disk into the current World.
    EXPECT_FALSE(importer.Import((std::filesystem::path(::testing::TempDir()) / "no_such_level.zlf").string().c_str()));
    EXPECT_STREQ(importer.GetErrorText(), "Failed to open");
    const std::string path = (std::filesystem::path(::testing::TempDir()) / "header_only.zlf").string();
    const std::vector<uint8_t> header = ZlfWriter().Bytes();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Import opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    EXPECT_TRUE(importer.Import(path.c_str()));
    std::filesystem::remove(path);
}

TEST_F(LegacyImportTest, BrushesComeFromTheirModelsWithUniqueNames)
{
    ZlfWriter file;
    file.Objects({
        ZlfBrush{"crate.zmf", "Models\\Old\\", {1, 2, 3}},
        ZlfBrush{"crate.zmf", "", {4, 5, 6}},
        ZlfBrush{"barrel.big.zmf", "Props\\", {0, 0, 7}, 3},
    });
    ASSERT_TRUE(Import(file.Bytes()));
    // The model path is the folder followed by the file name. The object name stops at the first
    // dot, so "barrel.big.zmf" gives "barrel", and the second crate becomes "crate01" because
    // "crate" is taken.
    EXPECT_EQ(Brushes(), (std::vector<std::string>{"crate=Models\\Old\\crate.zmf@1,2,3", "crate01=crate.zmf@4,5,6",
                                                   "barrel=Props\\barrel.big.zmf@0,0,7"}));
}

TEST_F(LegacyImportTest, UnknownAndUnsupportedChunksAreSkippedBySize)
{
    ZlfWriter file;
    file.Objects({ZlfBrush{"a.zmf", "", {1, 0, 0}}});
    // The brush chunk after this one must still be imported, which works only if the unknown chunk
    // is skipped by exactly its size.
    file.Chunk("JUNK", {1, 2, 3, 4, 5});
    file.Objects({ZlfBrush{"b.zmf", "", {2, 0, 0}}});
    file.Objects({ZlfBrush{"c.zmf", "", {3, 0, 0}}}, 0x60002);          // WOBJ version
    file.Objects({ZlfBrush{"d.zmf", "", {4, 0, 0}}}, 0x60001, 0x103);   // OBJS version
    file.Objects({ZlfBrush{"e.zmf", "", {5, 0, 0}}}, 0x60001, 0x102, "BRSX");
    file.Occluders({}, 255);
    ScopedCollect log;
    // Chunks that are not understood cost a warning each but do not fail the import.
    ASSERT_TRUE(Import(file.Bytes()));
    EXPECT_EQ(Brushes(), (std::vector<std::string>{"a=a.zmf@1,0,0", "b=b.zmf@2,0,0"}));
    // An id is printed as a little-endian number: J, U, N, K are 4A, 55, 4E, 4B, which reads
    // 0x4B4E554A.
    EXPECT_TRUE(log.Saw("WARNING: Unsupported ZLF chunk <0x4B4E554A>"));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported Chunk('WOBJ') version"));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported ZLF 'OBJS' chunk version"));
    EXPECT_TRUE(log.Saw("WARNING: Unrecognized ZLF brush chunk 0x58535242"));
    EXPECT_TRUE(log.Saw("WARNING: Unsupported occluder chunk version 0xFF"));
}

TEST_F(LegacyImportTest, OccludersAreNamedBoundedAndAttached)
{
    ZlfWriter file;
    file.Occluders({ZlfOccluder{{1, 2, 3}, {4, 5, 6}}, ZlfOccluder{{-1, -1, -1}, {1, 1, 1}}});
    ASSERT_TRUE(Import(file.Bytes()));
    const std::vector<ImportedOccluder*> occluders = Occluders();
    ASSERT_EQ(occluders.size(), 2u);
    EXPECT_STREQ(occluders[0]->GetName(), "Occluder01");
    EXPECT_STREQ(occluders[1]->GetName(), "Occluder02");
    // The second vector is the first three bound values.
    EXPECT_EQ(std::vector<float>(occluders[0]->m_bounds, occluders[0]->m_bounds + 6),
              (std::vector<float>{4, 5, 6, 1, 2, 3}));
    // The transform is reset exactly once for an imported occluder.
    EXPECT_EQ(occluders[0]->m_resets, 1);
    EXPECT_EQ(occluders[0]->m_shape.m_Vertices.size(), 4u);
    EXPECT_EQ(occluders[0]->m_shape.m_Polys.size(), 1u);

    // A bad shape ends the chunk: what came before stays.
    ZlfWriter bad;
    ZlfOccluder broken{{0, 0, 0}, {1, 1, 1}};
    // Makes one edge name vertex 9 in a shape of four vertices.
    broken.badIndex = true;
    bad.Occluders({ZlfOccluder{{0, 0, 0}, {1, 1, 1}}, broken, ZlfOccluder{{0, 0, 0}, {1, 1, 1}}});
    ScopedCollect log;
    ASSERT_TRUE(Import(bad.Bytes()));
    // The warning counts occluders from 0, so this is the second in the chunk.
    EXPECT_TRUE(log.Saw("WARNING: Failed to import occluder 1"));
    // Two from the first file and one from this one. The third record is well formed but comes
    // after the bad one, so it is not made.
    ASSERT_EQ(Occluders().size(), 3u);
    EXPECT_STREQ(Occluders()[2]->GetName(), "Occluder03");
}

TEST_F(LegacyImportTest, OverlongNamesAreRefusedAndTheNextRecordStillReads)
{
    // The limit is 128 bytes with the NUL. The first name takes 205 and the second record's folder
    // 301, so both are refused; 127 characters just fit. The last brush shows that a refused text
    // is still stepped over by its stored length.
    ZlfWriter file;
    file.Objects({
        ZlfBrush{std::string(200, 'n') + ".zmf", "", {1, 0, 0}},
        ZlfBrush{"ok.zmf", std::string(300, 'f'), {2, 0, 0}},
        ZlfBrush{std::string(127, 'm'), "", {3, 0, 0}},   // 128 bytes with the NUL: fits
        ZlfBrush{"last.zmf", "", {4, 0, 0}},
    });
    ScopedCollect log;
    ASSERT_TRUE(Import(file.Bytes()));
    EXPECT_EQ(Brushes(), (std::vector<std::string>{std::string(127, 'm') + "=" + std::string(127, 'm') + "@3,0,0",
                                                   "last=last.zmf@4,0,0"}));
    // One error for each refused record.
    EXPECT_EQ(log.Errors(), 2);
    EXPECT_TRUE(log.Saw("id <= 128"));
}

TEST_F(LegacyImportTest, MisleadingSizesAndCountsEndTheWalk)
{
    // A chunk size that would wrap the position, a count far above the records present, a pair count
    // past the chunk, and an occluder count with nothing behind it.
    ZlfWriter wrap;
    // Added to the 8-byte chunk header in 32 bits, this size wraps to 0, which would send the walk
    // back to the same chunk again and again.
    wrap.Raw("WOBJ", 0xFFFFFFF8u);
    ZlfWriter counts;
    // The count claims a million records but one is present. That one is kept, and reading ends at
    // the chunk's end.
    counts.Objects({ZlfBrush{"a.zmf", "", {1, 0, 0}}}, 0x60001, 0x102, "OBJS", 1000000);
    ZlfWriter pairs;
    ZlfBrush many{"p.zmf", "", {1, 0, 0}};
    // At 8 bytes a pair this is 2 to the power 33, which wraps to 0 in 32 bits. The writer stores
    // four pairs, and the brush must not appear.
    many.pairCount = 0x40000000;
    pairs.Objects({many});
    ZlfWriter occluders;
    // The count is a 64-bit argument, so this is a large positive number and not the -1 that
    // stands for the real count.
    occluders.Occluders({}, 256, 0xFFFFFFFF);
    // All four go into the same world and all return true: a misleading size ends the reading but
    // is not a failed import.
    for (ZlfWriter* w : {&wrap, &counts, &pairs, &occluders}) {
        ScopedCollect log;
        EXPECT_TRUE(Import(w->Bytes()));
    }
    EXPECT_EQ(Brushes(), (std::vector<std::string>{"a=a.zmf@1,0,0"}));
    EXPECT_EQ(Occluders().size(), 0u);
}

TEST_F(LegacyImportTest, EveryCutOfAFileImportsWhatIsWhole)
{
    ZlfWriter file;
    file.Objects({ZlfBrush{"a.zmf", "Dir\\", {1, 0, 0}}, ZlfBrush{"b.zmf", "", {2, 0, 0}}});
    file.Occluders({ZlfOccluder{{1, 2, 3}, {4, 5, 6}}});
    const std::vector<uint8_t> bytes = file.Bytes();
    ScopedCollect log;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Removes what the previous cut imported and forgets the names in use, so that each cut
        // starts from the same state.
        world->DeleteListObjects(OBJ_CLASSID_BRUSH);
        world->DeleteListObjects(OBJ_CLASSID_OCCLUDER);
        ObjectClass::ClearUniqueNames();
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        // The import succeeds as soon as the 12 header bytes are there, however little follows
        // them.
        EXPECT_EQ(Import(part), cut >= 12) << cut;
        // A cut chunk is refused whole.
        const int brushes = world->CountObjects(OBJ_CLASSID_BRUSH);
        // Both brushes lie in one chunk, so they come together or not at all.
        EXPECT_TRUE(brushes == 0 || brushes == 2) << cut;
        // The occluder chunk is the last in the file, so each of these cuts damages or removes it.
        EXPECT_EQ(world->CountObjects(OBJ_CLASSID_OCCLUDER), 0) << cut;
    }
    // The longest cut left its two brushes behind. They go first, so the counts below belong to
    // the whole file.
    world->DeleteListObjects(OBJ_CLASSID_BRUSH);
    ASSERT_TRUE(Import(bytes));
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 2);
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_OCCLUDER), 1);
}

TEST_F(LegacyImportTest, WithoutAWorldNothingIsMade)
{
    ZlfWriter file;
    file.Objects({ZlfBrush{"a.zmf", "", {1, 0, 0}}});
    file.Occluders({ZlfOccluder{{1, 2, 3}, {4, 5, 6}}});
    const std::vector<uint8_t> bytes = file.Bytes();
    // A null world still gives true for a good header. The object list is global, so the check
    // after it would also catch an object made without a world.
    EXPECT_TRUE(importer.ImportBytes(bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
}

} // namespace
} // namespace Zint::Test
