// The level project file, object set and layer files, and the sky and ocean settings they carry.
#include "World/LevelFiles.h"
#include "World/LightmapDesc.h"
#include "World/RenderView.h"
#include "World/World.h"
#include "World/tests/WorldTestDoubles.h"

#include "World/FileStore.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Platform/win32/HostSeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zint::Test {
namespace {

using Bytes = std::vector<uint8_t>;

// A placed object of any class that stores the kind it was made with.
class KindObject : public TestObject, public IStoredKind {
public:
    KindObject(uint32_t classId, uint32_t kind) : TestObject(classId), m_kind(kind) {}
    uint32_t GetStoredKind() const override { return m_kind; }
    uint32_t m_kind;
};

// The class id is a template argument so that each instance, such as &MakeKind<OBJ_CLASSID_LIGHT>,
// is a plain function of the kind alone, which is what ObjectFactoryRegistrar is given. A null
// result is how the factory reports a kind it cannot make.
template <uint32_t ClassId>
std::unique_ptr<ObjectClass> MakeKind(uint32_t kind)
{
    // Kind 9 stands for a kind this build cannot make.
    return kind == 9 ? nullptr : std::make_unique<KindObject>(ClassId, kind);
}

// A file that cannot be opened gives an empty vector and no error, so callers that index into the
// result depend on the save before it having succeeded.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterators copy raw bytes; formatted extraction would skip bytes that
    // happen to be whitespace.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a test can reuse one name for a shorter file without the tail of the longer
// one staying behind.
void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads little-endian whatever the host's byte order: the bytes 00 01 00 00 give 256. There is no
// bounds check, so b must hold at least at + 4 bytes.
uint32_t U32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Appends the lowest byte first, the form U32At reads: 0x5150 becomes 50 51 00 00.
void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Stores the float's bit pattern; memcpy gives those bits without breaking the aliasing rules.
void PutF32(Bytes& b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutU32(b, u);
}

// One chunk of a level file. The stored size is not kept, because JoinChunks derives it from the
// payload; a test that changes a payload therefore still gets a consistent file.
struct Chunk {
    uint32_t id;
    Bytes payload;
};

// Walks the chunks from byte 8, after the magic and the version. The loop checks only that a chunk
// header is there, so the input must be a whole file whose stored sizes fit in it. A file of 8
// bytes or fewer gives an empty list.
std::vector<Chunk> SplitChunks(const Bytes& file)
{
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t size = U32At(file, at + 4);
        // A chunk is its id, its size and then its payload, with no padding: one at byte 8 with
        // size 5 has its payload in bytes 16 to 20, and the next chunk starts at 21.
        chunks.push_back({U32At(file, at), Bytes(file.begin() + long(at + 8), file.begin() + long(at + 8 + size))});
        at += 8 + size;
    }
    return chunks;
}

// The inverse of SplitChunks, which lets a test edit chunks and build a file around them. An empty
// list gives the bare 8-byte header, the smallest file that still loads.
Bytes JoinChunks(const std::vector<Chunk>& chunks)
{
    Bytes file;
    PutU32(file, kProjectMagic);
    PutU32(file, kLevelFileVersion);
    for (const Chunk& c : chunks) {
        PutU32(file, c.id);
        PutU32(file, uint32_t(c.payload.size()));
        file.insert(file.end(), c.payload.begin(), c.payload.end());
    }
    return file;
}

// Joins the ids in file order into one string, so a single comparison checks both which chunks are
// there and their order.
std::string Ids(const std::vector<Chunk>& chunks)
{
    std::string out;
    for (const Chunk& c : chunks) {
        if (!out.empty())
            out += ' ';
        // The first letter of an id is in its highest byte, so the shift runs from 24 down to 0.
        for (int s = 24; s >= 0; s -= 8)
            out += char(c.id >> s);
    }
    return out;
}

// An id that is not there gives chunks.size(), which as an insert position means the end. Callers
// that index with the result need the chunk to be present.
size_t IndexOf(const std::vector<Chunk>& chunks, uint32_t id)
{
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].id == id)
            return i;
    return chunks.size();
}

// Gives each test a fresh World and a temporary folder of its own. Tests that need other parts
// replace the world member themselves.
class LevelFileTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/levelfilesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        world = std::make_unique<World>();
        HostSeamReset();
    }
    void TearDown() override
    {
        // Planned host failures are dropped before the world is destroyed, so neither its
        // destructor nor the next test runs into one left over from this test.
        HostSeamReset();
        world.reset();
        chmod(dir.c_str(), 0755);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
        ObjectTest::TearDown();
    }
    std::string Path(const char* name) const { return dir + "/" + name; }

    // Attaches an object and returns a borrowed pointer to it. The kind, name and layer are set
    // before AttachObject, so the world sees a finished object.
    KindObject* Add(uint32_t classId, uint32_t kind, const char* name, LayerRecord* layer = nullptr)
    {
        auto object = std::make_unique<KindObject>(classId, kind);
        object->SetName(name);
        object->SetLayer(layer);
        KindObject* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        // The world has the object by now; without the release the unique_ptr would delete it at
        // the end of this function.
        object.release();
        return raw;
    }

    // A level with every setting moved off its default.
    void FillSettings()
    {
        // A failed ASSERT in a helper returns only from the helper, so the calling test would go
        // on with the settings below unset.
        ASSERT_TRUE(world->RebuildQuadTree(4000.0f, 2000.0f, -50.0f, 500.0f, 100.0f));
        world->AddLayer("Buildings")->SetFlags(LAYER_HIDDEN);
        world->AddLayer("Props");
        // Two lightmap descriptions that no object uses. The tests rely on that: whether they
        // outlive a load shows if the loader believes something might still refer to them.
        world->GetOrCreateLightmap("Lm_A")->m_Width = 512;
        world->GetOrCreateLightmap("Lm_B");
        world->SetMissionName("Harbour");
        world->SetSunMultiplier(2.0f);
        world->SetSunDirection(Vector3{0.3f, -0.8f, 0.1f});
        world->GetPostFilter().ssaoEnabled = true;
        world->GetPostFilter().lookupTexture.Assign("textures/lut.dds");
        LevelFileData& files = world->GetLevelFiles();
        files.m_Sky.enabled = true;
        files.m_Sky.fog = 0.25f;
        files.m_Sky.topTexture.Assign("sky/top.dds");
        files.m_Ocean.SetFloat(1, 3.5f);
        files.m_Ocean.SetU32(OceanParams::OCEAN_ENABLED, 1);
        files.m_HasVisionMap = true;
        files.m_VisionMap = {0, 64, 128, 255};
        files.m_VisionMapRect[3] = 100.0f;
        // The active view is part of what a level stores, so it too is moved off the one a new
        // world starts with.
        world->SetActiveViewByName("Left");
    }

    std::string dir;
    // Collects the log over the whole test. Tests that run several cases empty m_text between
    // them, since Has would otherwise find a line from an earlier case.
    LogCapture log;
    std::unique_ptr<World> world;
};

// Pins the chunks a level has even with no content, and their order. LTMP, LAYR and the object
// chunks are not among them: they appear only once there is something to put in them.
TEST_F(LevelFileTest, EmptyLevelWritesTheAlwaysChunksOnly)
{
    ASSERT_TRUE(world->SaveProject(Path("empty.qlp").c_str()));
    const Bytes file = ReadAll(Path("empty.qlp"));
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RPNQ");
    // 256 is stored as the bytes 00 01 00 00.
    EXPECT_EQ(U32At(file, 4), 256u);
    // The World keeps the per-model lightmap settings, so LINF is there too.
    EXPECT_EQ(Ids(SplitChunks(file)), "SPRM VIEW MISS LINF SSKY PFIL OCEN ACLS ODVM");
}

// Saves, clears, loads and saves again, then compares the two files. The getters in between show
// that the values really reached the world and were not just carried through as bytes.
TEST_F(LevelFileTest, SettingsChunksRoundTripByteForByte)
{
    FillSettings();
    ASSERT_TRUE(world->SaveProject(Path("a.qlp").c_str()));
    const Bytes first = ReadAll(Path("a.qlp"));
    EXPECT_EQ(Ids(SplitChunks(first)), "SPRM VIEW MISS LTMP LINF LAYR SSKY PFIL OCEN ACLS ODVM");

    // Without the Clear, the checks after the load could pass on values still in the world from
    // FillSettings.
    world->Clear();
    ASSERT_TRUE(world->LoadProject(Path("a.qlp").c_str()));
    EXPECT_TRUE(world->HasQuadTree());
    EXPECT_EQ(world->GetQuadTreeParams().areaWidth, 4000.0f);
    EXPECT_EQ(world->GetNumLayers(), 2);
    EXPECT_STREQ(world->GetMissionName(), "Harbour");
    EXPECT_EQ(world->GetSun().power, 2.0f);
    EXPECT_EQ(world->GetLevelFiles().m_Sky.fog, 0.25f);
    EXPECT_EQ(world->GetLevelFiles().m_Ocean.GetFloat(1), 3.5f);
    EXPECT_STREQ(world->GetActiveView()->GetName(), "Left");
    // No object holds the descriptions, so they are gone after the load.
    EXPECT_EQ(world->GetNumLightmaps(), 0);

    ASSERT_TRUE(world->SaveProject(Path("b.qlp").c_str()));
    std::vector<Chunk> a = SplitChunks(first), b = SplitChunks(ReadAll(Path("b.qlp")));
    // The second save has no LTMP, because the load dropped the descriptions nobody used. It is
    // taken out of the first list so that the remaining chunks can be compared byte for byte.
    a.erase(a.begin() + long(IndexOf(a, LevelChunk::LTMP)));
    EXPECT_EQ(JoinChunks(a), JoinChunks(b));
}

// The mission name from the file becomes part of a folder path. A name that would lead out of the
// Lightmaps folder must make no folder, yet the level still loads and keeps the name.
TEST_F(LevelFileTest, LoadingMakesTheLightmapFoldersOfTheMissionName)
{
    const std::string editor = dir + "/editor/";
    ASSERT_EQ(mkdir(editor.c_str(), 0755), 0);
    // The load finds the folder through the "editor" path id, which is pointed into the temporary
    // folder so that nothing is made elsewhere.
    SetPathID("editor", editor.c_str());
    struct Case {
        const char* mission;
        bool made;
    };
    for (const Case& c : {Case{"Harbour", true}, Case{"../escape", false}}) {
        world->SetMissionName(c.mission);
        ASSERT_TRUE(world->SaveProject(Path("m.qlp").c_str()));
        // A new World has its default mission name, so the name checked below can only come from
        // the file.
        world = std::make_unique<World>();
        log.m_text.clear();
        ASSERT_TRUE(world->LoadProject(Path("m.qlp").c_str())) << c.mission;
        EXPECT_STREQ(world->GetMissionName(), c.mission);
        for (const char* sub : {"Indirect", "Occlusion"}) {
            struct stat st {};
            const std::string folder = editor + "Lightmaps/" + c.mission + "/" + sub;
            EXPECT_EQ(stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode), c.made) << folder;
        }
        // The comparison works both ways: the warning must be there for the refused name and must
        // not be there for the good one.
        EXPECT_EQ(log.Has(std::string("WARNING: Failed to create the lightmap folders of <") + c.mission + ">"), !c.made);
    }
    struct stat st {};
    // Lightmaps/../escape would resolve to a folder named escape right under the editor folder, so
    // that is the place to look.
    EXPECT_NE(stat((editor + "escape").c_str(), &st), 0) << "nothing outside the lightmap folder";
    // The path id is set outside the fixture, so the test takes it back itself; the folder it
    // points to is deleted in TearDown.
    SetPathID("editor", nullptr);
}

// The file is saved while the sun has its default power, so it carries no power value. Loading has
// to bring the power back to 1 and also recompute the lit colour, which would otherwise still be
// the one for power 3.
TEST_F(LevelFileTest, SunPowerAbsentOnLoadRecomputesTheLitColour)
{
    ASSERT_TRUE(world->SaveProject(Path("plain.qlp").c_str()));
    world->SetSunMultiplier(3.0f);
    ASSERT_TRUE(world->LoadProject(Path("plain.qlp").c_str()));
    EXPECT_EQ(world->GetSun().power, 1.0f);
    // With a power of 1 the lit colour equals the plain colour.
    EXPECT_EQ(world->GetSun().litColor[0], world->GetSun().color[0]);
}

// A level made by this build, with chunks of subsystems it does not have spliced in where they go.
Bytes LevelWithForeignChunks(const Bytes& saved)
{
    using namespace LevelChunk;
    std::vector<Chunk> chunks = SplitChunks(saved);
    // Each call inserts directly before the named chunk, so calls with the same target end up in
    // call order: QNTF, TRLM, TREX, then SSKY. If the target is absent, the chunk goes to the end.
    auto insertBefore = [&](uint32_t before, Chunk chunk) {
        chunks.insert(chunks.begin() + long(IndexOf(chunks, before)), std::move(chunk));
    };
    // The world reads TRLM itself, so unlike the filler payloads around it this one must be well
    // formed. LightmapDesc::Write needs a FILE, hence the temporary file.
    Bytes trlm;
    {
        LightmapDesc desc;
        FilePtr f(std::tmpfile());
        desc.Write(f.get());
        std::rewind(f.get());
        trlm = Contents(f.get());
    }
    insertBefore(SSKY, {QNTF, {1, 2, 3, 4, 5}});
    insertBefore(SSKY, {TRLM, trlm});
    insertBefore(SSKY, {TREX, {9, 9}});
    // Brushes and portals: no kind for them exists here. The portal chunk holds one record whose
    // stored key is 0x5150.
    Bytes portal;
    PutU32(portal, 1);
    portal.insert(portal.end(), {0xEE, 0xEE, 0xEE});
    insertBefore(PFIL, {BRSH, {0x17, 1, 0, 0, 0, 0, 0, 0, 42}});
    insertBefore(PFIL, {PRTL, portal});
    // One named selection with one entry. The name is a 16-bit length of 4, which counts the
    // closing zero, and then the text. The entry refers to the portal with key 0x5150, which is
    // never made here, so the chunk comes back unchanged only if that unresolved entry is not
    // dropped.
    Bytes nams;
    PutU32(nams, 1);
    PutU32(nams, 1);
    nams.insert(nams.end(), {4, 0, 'S', 'e', 't', 0});
    PutU32(nams, OBJ_CLASSID_PORTAL);
    PutU32(nams, 0x5150);
    insertBefore(PFIL, {NAMS, nams});
    insertBefore(PFIL, {EQPK, {7}});
    insertBefore(PFIL, {VEGT, {8, 8, 8}});
    insertBefore(PFIL, {CCAM, {1, 1, 0, 0}});
    // Two ids the loader does not know, one of them with an empty payload, because a chunk of size
    // zero has to survive as well.
    chunks.push_back({MakeFourCC("ZZNW"), {0xAB, 0xCD}});
    chunks.push_back({MakeFourCC("ZZNX"), {}});
    return JoinChunks(chunks);
}

// Loads a level with chunks this world cannot interpret and saves it again. Nothing is edited in
// between, so the two files must be identical, including the places of the kept chunks.
TEST_F(LevelFileTest, ChunksOfMissingSubsystemsAndUnknownIdsAreKept)
{
    FillSettings();
    ASSERT_TRUE(world->SaveProject(Path("base.qlp").c_str()));
    const Bytes level = LevelWithForeignChunks(ReadAll(Path("base.qlp")));
    WriteAll(Path("foreign.qlp"), level);

    ASSERT_TRUE(world->LoadProject(Path("foreign.qlp").c_str()));
    // The warning shows the id in hex: 5A 5A 4E 57 are the letters ZZNW, first letter in the
    // highest byte.
    EXPECT_TRUE(log.Has("WARNING: Unrecognized chunk 0x5A5A4E57"));
    // Portals and brushes were kept unread, so the descriptions they may hold stay.
    EXPECT_EQ(world->GetNumLightmaps(), 2);
    ASSERT_TRUE(world->SaveProject(Path("again.qlp").c_str()));
    // Whole files are compared, so a kept chunk that moved, changed or was written twice fails
    // here.
    EXPECT_EQ(ReadAll(Path("again.qlp")), level);
}

using namespace LevelChunk;

// Owns the terrain body and the equipment packs: it keeps their payloads and writes them back reversed.
class RecordingChunkOwner : public ILevelChunkOwner {
public:
    bool OwnsChunk(uint32_t id) const override { return id == QNTF || id == EQPK; }
    bool HasChunk(uint32_t id) const override { return payloads.count(id) != 0; }
    // Reversing the payload shows who wrote it: had the world passed the bytes through by itself,
    // they would come out in the order they were read.
    bool WriteChunk(uint32_t id, FILE* file) override
    {
        Bytes out(payloads[id].rbegin(), payloads[id].rend());
        return std::fwrite(out.data(), 1, out.size(), file) == out.size();
    }
    bool ReadChunk(uint32_t id, FILE* file, size_t size) override
    {
        Bytes in(size);
        if (std::fread(in.data(), 1, size, file) != size)
            return false;
        // The payload is stored before the verdict, so a refused payload still ends up in the map;
        // only a short read stores nothing.
        payloads[id] = in;
        return id != EQPK || size != 1 || in[0] != 0xFF;   // 0xFF stands for a payload it cannot read
    }
    // Counting the calls lets a test see that clearing the world reaches the owner.
    void ClearChunks() override { payloads.clear(); ++clears; }
    std::map<uint32_t, Bytes> payloads;
    int clears = 0;
};

// Hands the world a RecordingChunkOwner and keeps a borrowed pointer to it. The world has the
// ownership, so the pointer is valid only as long as that world.
class OwnerParts : public IWorldParts {
public:
    std::vector<std::unique_ptr<ILevelChunkOwner>> CreateChunkOwners(World&) override
    {
        std::vector<std::unique_ptr<ILevelChunkOwner>> owners;
        auto o = std::make_unique<RecordingChunkOwner>();
        // The raw pointer has to be taken before the move, which leaves o empty.
        owner = o.get();
        owners.push_back(std::move(o));
        return owners;
    }
    RecordingChunkOwner* owner = nullptr;
};

// The same foreign level as in the test above, but two of its chunks now have an owner. Those must
// go through the owner and keep their places, while the others are still kept as they were.
TEST_F(LevelFileTest, OwnedChunksAreReadAndWrittenByTheirOwnerInTheirPlace)
{
    FillSettings();
    ASSERT_TRUE(world->SaveProject(Path("base.qlp").c_str()));
    const Bytes level = LevelWithForeignChunks(ReadAll(Path("base.qlp")));
    WriteAll(Path("foreign.qlp"), level);
    // The fixture's world is destroyed first, so the two worlds never exist side by side.
    world.reset();
    OwnerParts parts;
    world = std::make_unique<World>(&parts);
    ASSERT_NE(parts.owner, nullptr);

    ASSERT_TRUE(world->LoadProject(Path("foreign.qlp").c_str()));
    EXPECT_EQ(parts.owner->payloads[QNTF], (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(parts.owner->payloads[EQPK], (Bytes{7}));
    // Changed after the load, so the save must ask the owner for its present data: {1, 2} comes
    // out reversed as {2, 1}, not as the 7 from the file.
    parts.owner->payloads[EQPK] = {1, 2};
    ASSERT_TRUE(world->SaveProject(Path("again.qlp").c_str()));
    // The expected file is the loaded one with just the two owned payloads replaced, which also
    // pins their positions.
    std::vector<Chunk> chunks = SplitChunks(level);
    for (Chunk& chunk : chunks)
        if (chunk.id == QNTF)
            chunk.payload = {5, 4, 3, 2, 1};
        else if (chunk.id == EQPK)
            chunk.payload = {2, 1};
    EXPECT_EQ(ReadAll(Path("again.qlp")), JoinChunks(chunks));

    // An owner with nothing writes no chunk; the terrain's lightmap goes with the terrain body.
    world->Clear();
    EXPECT_GE(parts.owner->clears, 1);
    ASSERT_TRUE(world->SaveProject(Path("empty.qlp").c_str()));
    EXPECT_EQ(Ids(SplitChunks(ReadAll(Path("empty.qlp")))), "SPRM VIEW MISS LINF SSKY PFIL OCEN ACLS ODVM");

    // A payload the owner refuses is reported; the load goes on.
    chunks = SplitChunks(level);
    for (Chunk& chunk : chunks)
        if (chunk.id == EQPK)
            chunk.payload = {0xFF};
    WriteAll(Path("bad.qlp"), JoinChunks(chunks));
    ASSERT_TRUE(world->LoadProject(Path("bad.qlp").c_str()));
    EXPECT_TRUE(log.Has("WARNING: Failed to load chunk EQPK"));
    EXPECT_EQ(parts.owner->payloads[QNTF], (Bytes{1, 2, 3, 4, 5}));
    // parts is a local that would be gone before TearDown destroys the world, so the world goes
    // first.
    world.reset();
}

// Round trip of placed objects of three classes. Each class has its own chunk, and the chunk order
// is fixed: Wall is added last, yet OCLR comes before EFFT and LITS.
TEST_F(LevelFileTest, ObjectsComeBackWithTheirKindsNamesLayersAndFlags)
{
    ObjectFactoryRegistrar effects(OBJ_CLASSID_EFFECT, &MakeKind<OBJ_CLASSID_EFFECT>);
    ObjectFactoryRegistrar lights(OBJ_CLASSID_LIGHT, &MakeKind<OBJ_CLASSID_LIGHT>);
    ObjectFactoryRegistrar occluders(OBJ_CLASSID_OCCLUDER, &MakeKind<OBJ_CLASSID_OCCLUDER>);
    LayerRecord* layer = world->AddLayer("Lamps");
    Add(OBJ_CLASSID_EFFECT, 2, "Flare01");
    Add(OBJ_CLASSID_EFFECT, 3, "Boom01");
    Add(OBJ_CLASSID_LIGHT, LIGHT_PROJECTOR, "Lamp01", layer)->SetFlags(OBJ_FLAG_HIDDEN | OBJ_FLAG_SELECTED);
    Add(OBJ_CLASSID_LIGHT, LIGHT_SPOT, "Lamp02", layer);
    Add(OBJ_CLASSID_OCCLUDER, 0, "Wall");
    ASSERT_TRUE(world->SaveProject(Path("objects.qlp").c_str()));
    const std::vector<Chunk> first = SplitChunks(ReadAll(Path("objects.qlp")));
    EXPECT_EQ(Ids(first), "SPRM VIEW MISS LINF LAYR SSKY OCLR EFFT LITS PFIL OCEN ACLS ODVM");

    // There is no Clear before this load. LoadProject replaces what is in the world; if it added
    // to it, the list below would have ten rows and not five.
    ASSERT_TRUE(world->LoadProject(Path("objects.qlp").c_str()));
    std::vector<std::string> seen;
    // The classes are listed explicitly, so the rows have a known order: by class as given here,
    // then in list order within a class.
    for (uint32_t classId : {uint32_t(OBJ_CLASSID_OCCLUDER), uint32_t(OBJ_CLASSID_EFFECT), uint32_t(OBJ_CLASSID_LIGHT)})
        world->ForEachInList(classId, [&](ObjectClass* object) {
            auto* k = dynamic_cast<KindObject*>(object);
            ASSERT_NE(k, nullptr);
            std::string row = std::string(k->GetName()) + ":" + std::to_string(k->m_kind) + ":" +
                              (k->GetLayer() ? k->GetLayer()->GetName() : "-") + ":" + std::to_string(k->GetFlags());
            seen.push_back(row);
        });
    // A row is name:kind:layer:flags. Lamp02 was given no flags but comes back with 64, while the
    // objects outside a layer have 0; Lamp01 has 66, the same 64 plus 2.
    EXPECT_EQ(seen, (std::vector<std::string>{"Wall:0:-:0", "Flare01:2:-:0", "Boom01:3:-:0", "Lamp01:3:Lamps:66",
                                              "Lamp02:2:Lamps:64"}));
    // Saving again gives the same chunks of the same sizes (only the objects' stored keys differ).
    ASSERT_TRUE(world->SaveProject(Path("objects2.qlp").c_str()));
    const std::vector<Chunk> second = SplitChunks(ReadAll(Path("objects2.qlp")));
    ASSERT_EQ(Ids(second), Ids(first));
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].payload.size(), second[i].payload.size()) << i;
}

// Kind 9 can be saved but not made again, which stands for a file from a build that knows more
// kinds. Saving after such a load must not lose the record that could not be read.
TEST_F(LevelFileTest, ObjectChunkKeepsTheRecordsFromAKindThatCannotBeMade)
{
    ObjectFactoryRegistrar lights(OBJ_CLASSID_LIGHT, &MakeKind<OBJ_CLASSID_LIGHT>);
    Add(OBJ_CLASSID_LIGHT, 1, "Good");
    Add(OBJ_CLASSID_LIGHT, 9, "Unmakeable");
    ASSERT_TRUE(world->SaveProject(Path("k.qlp").c_str()));
    const Bytes saved = ReadAll(Path("k.qlp"));
    ASSERT_TRUE(world->LoadProject(Path("k.qlp").c_str()));
    EXPECT_TRUE(log.Has("WARNING: Failed to create factory object class (13)"));
    EXPECT_TRUE(log.Has("Object 2 of 2 in chunk"));
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_LIGHT), 1);   // the one before it
    ASSERT_TRUE(world->SaveProject(Path("k2.qlp").c_str()));
    const std::vector<Chunk> a = SplitChunks(saved), b = SplitChunks(ReadAll(Path("k2.qlp")));
    const Bytes& before = a[IndexOf(a, LevelChunk::LITS)].payload;
    const Bytes& after = b[IndexOf(b, LevelChunk::LITS)].payload;
    // The loaded light is written with its own key; the record that did not read goes back as it was.
    const std::string text(before.begin(), before.end());
    const size_t unread = text.find("Unmakeable") - 11;   // its kind, the header's version and flags
    // std::equal below takes no end for the second range, so the sizes have to match before it
    // runs.
    ASSERT_EQ(after.size(), before.size());
    // The count covers both the light that was made and the record kept as bytes, 1 + 1.
    EXPECT_EQ(U32At(after, 0), 2u);
    // Confirms that the offset really points to the start of the record, where its kind 9 is
    // stored.
    EXPECT_EQ(U32At(before, unread), 9u);
    EXPECT_TRUE(std::equal(before.begin() + long(unread), before.end(), after.begin() + long(unread)));
}

// An object count above what its chunk (or object set file) holds loads the objects there and says
// the count is damaged, naming the file; an exact count says nothing.
TEST_F(LevelFileTest, ObjectCountsAboveWhatTheFileHoldsAreWarnedAbout)
{
    ObjectFactoryRegistrar effects(OBJ_CLASSID_EFFECT, &MakeKind<OBJ_CLASSID_EFFECT>);
    KindObject* smoke = Add(OBJ_CLASSID_EFFECT, 1, "Smoke");
    KindObject* flare = Add(OBJ_CLASSID_EFFECT, 2, "Flare");
    ASSERT_TRUE(world->SaveProject(Path("counts.qlp").c_str()));
    // SaveObjects writes the selection, not the whole world, so both objects have to be selected
    // first.
    world->GetSelectionManager().AppendObject(smoke);
    world->GetSelectionManager().AppendObject(flare);
    ASSERT_TRUE(world->SaveObjects(Path("counts.qbj").c_str()));
    const std::vector<Chunk> chunks = SplitChunks(ReadAll(Path("counts.qlp")));
    const Bytes set = ReadAll(Path("counts.qbj"));
    // The exact count, one too many, and the largest 32-bit value. For the last one the reader has
    // to stop at the end of the data, not at the count.
    for (uint32_t count : {2u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        std::vector<Chunk> patched = chunks;
        Bytes& efft = patched[IndexOf(patched, LevelChunk::EFFT)].payload;
        // An object chunk starts with its 32-bit count. Only those four bytes change, so the
        // chunk's own size stays right and the count is the one thing wrong.
        efft[0] = uint8_t(count), efft[1] = uint8_t(count >> 8), efft[2] = uint8_t(count >> 16),
        efft[3] = uint8_t(count >> 24);
        WriteAll(Path("patched.qlp"), JoinChunks(patched));
        log.m_text.clear();
        ASSERT_TRUE(world->LoadProject(Path("patched.qlp").c_str()));
        EXPECT_EQ(world->CountObjects(OBJ_CLASSID_EFFECT), 2);
        // Compares two booleans: the message must be there when the count is 3 or 0xFFFFFFFF and
        // must not be there for 2.
        EXPECT_EQ(log.Has("gives its object count as " + std::to_string(count) + " but holds 2 objects"), count != 2u)
            << log.m_text;
        EXPECT_EQ(log.Has("WARNING: Level <" + Path("patched.qlp") + ">: chunk "), count != 2u) << log.m_text;

        Bytes patchedSet = set;
        // In an object set file the count follows the 4-byte identifier and the 4-byte version, so
        // it starts at byte 8.
        patchedSet[8] = uint8_t(count), patchedSet[9] = uint8_t(count >> 8), patchedSet[10] = uint8_t(count >> 16),
        patchedSet[11] = uint8_t(count >> 24);
        WriteAll(Path("patched.qbj"), patchedSet);
        world->GetSelectionManager().Reset(true);
        // LoadObjects adds to what is in the world, so the two objects from the project just
        // loaded have to go, or the count below would be 4.
        world->Clear();
        log.m_text.clear();
        ASSERT_TRUE(world->LoadObjects(Path("patched.qbj").c_str()));
        EXPECT_EQ(world->CountObjects(OBJ_CLASSID_EFFECT), 2);
        EXPECT_EQ(log.Has("WARNING: The file ends after object 2 of " + std::to_string(count)), count != 2u)
            << log.m_text;
    }
}

// Cuts a level after each possible number of bytes, so a cut falls at every position in every
// header and payload. The cases run in one world, so each load also starts from what the previous
// cut left.
TEST_F(LevelFileTest, EveryTruncationLoadsWhatItCan)
{
    ObjectFactoryRegistrar effects(OBJ_CLASSID_EFFECT, &MakeKind<OBJ_CLASSID_EFFECT>);
    world->AddLayer("L")->SetFlags(LAYER_FROZEN);
    world->GetOrCreateLightmap("Lm");
    world->GetLevelFiles().m_Sky.fog = 0.1f;
    world->GetLevelFiles().m_HasVisionMap = true;
    world->GetLevelFiles().m_VisionMap = {1, 2, 3, 4};
    Add(OBJ_CLASSID_EFFECT, 1, "Smoke");
    ASSERT_TRUE(world->SaveProject(Path("base.qlp").c_str()));
    const Bytes level = LevelWithForeignChunks(ReadAll(Path("base.qlp")));
    for (size_t n = 0; n < level.size(); ++n) {
        WriteAll(Path("cut.qlp"), Bytes(level.begin(), level.begin() + long(n)));
        // The 8-byte file header decides the result: with it the load counts as done even if a
        // chunk is cut off, and without it the load fails.
        EXPECT_EQ(world->LoadProject(Path("cut.qlp").c_str()), n >= 8) << n;
    }
    // What a cut file gave is a level that saves.
    ASSERT_TRUE(world->SaveProject(Path("resaved.qlp").c_str()));
}

// The counts and sizes inside these payloads are far larger than the data behind them. Each chunk
// must be turned down by itself, without failing the level and without reserving memory for what
// it claims.
TEST_F(LevelFileTest, HostileCountsAndSizesAreRefused)
{
    using namespace LevelChunk;
    struct Case {
        const char* what;
        uint32_t id;
        Bytes payload;
    };
    Bytes odvm, ltmp, nams, ocen, layr;
    PutU32(odvm, 4096);
    PutU32(odvm, 1);
    // The vision map claims 0xFFFFFFF0 bytes, just under 4 GiB, and the chunk ends right after
    // that number.
    PutU32(odvm, 0xFFFFFFF0u);
    PutU32(ltmp, 0xFFFFFFFFu);
    PutU32(nams, 0xFFFFFFFFu);
    PutU32(nams, 0x7FFFFFFFu);
    nams.insert(nams.end(), {1, 0, 0});
    PutU32(ocen, 0x1000);
    PutU32(ocen, 100000);
    PutU32(layr, 256);
    PutU32(layr, 0xFFFFFFFFu);
    const Case cases[] = {
        {"vision map larger than its chunk", ODVM, odvm},
        {"lightmap count with no records", LTMP, ltmp},
        {"named selection with a huge entry count", NAMS, nams},
        {"ocean image above the record size", OCEN, ocen},
        {"layer count with no records", LAYR, layr},
    };
    for (const Case& c : cases) {
        // JoinChunks writes the true chunk size, so the chunk itself is sound and only the number
        // inside its payload is wrong.
        WriteAll(Path("h.qlp"), JoinChunks({{c.id, c.payload}}));
        EXPECT_TRUE(world->LoadProject(Path("h.qlp").c_str())) << c.what;
    }
    EXPECT_FALSE(world->GetLevelFiles().m_HasVisionMap);
    EXPECT_TRUE(log.Has("does not fit"));
    // A chunk whose size runs past the end stops the load there.
    Bytes past = JoinChunks({{PFIL, {}}});
    // Byte 12 is the low byte of the first chunk's size, after 8 bytes of file header and 4 of id.
    // The size becomes 255 while nothing follows.
    past[12] = 0xFF;
    WriteAll(Path("h.qlp"), past);
    EXPECT_TRUE(world->LoadProject(Path("h.qlp").c_str()));
    EXPECT_TRUE(log.Has("runs past the end of the file"));
}

// A chunk that does not read whole is warned about by its id, and what it holds is not taken in part.
TEST_F(LevelFileTest, FailedChunkReadsAreWarnedAndTakeNothingHalfRead)
{
    using namespace LevelChunk;
    // Writes a string with a stored length chosen by the caller, so it can disagree with the text.
    // The closing zero is not added: "Dock" with length 5 needs the push_back that follows it to
    // be whole.
    auto text = [](Bytes& b, const char* s, uint16_t stored) {
        b.push_back(uint8_t(stored));
        b.push_back(uint8_t(stored >> 8));
        b.insert(b.end(), s, s + std::strlen(s));
    };
    Bytes miss, pfilLater, pfilCut, ocen, odvm, layr, trlm, linf;
    PutU32(miss, 257);
    text(miss, "Dock", 5);
    miss.push_back(0);
    text(miss, "dock_script", 40);   // runs past the chunk
    PutU32(pfilLater, 258);
    // This payload ends after a single float. Had the chunk been taken in part, the 0.5 could show
    // up in tableAlpha, which is compared below.
    PutU32(pfilCut, 257);
    PutF32(pfilCut, 0.5f);
    PutU32(ocen, 0x1001);
    PutU32(ocen, 0x1004);
    PutU32(odvm, 9999);
    PutU32(odvm, 0);
    PutU32(layr, 256);
    PutU32(layr, 2);
    text(layr, "One", 4);
    layr.push_back(0);
    PutU32(layr, 0);
    text(layr, "Two", 4);   // cut inside the second record
    PutU32(trlm, 0x107);
    text(trlm, "Lm", 3);
    trlm.push_back(0);
    PutU32(trlm, 512);      // the width, then nothing
    PutU32(linf, 5);
    PutU32(linf, 0);
    const struct {
        uint32_t id;
        const char* name;
        Bytes payload;
    } cases[] = {
        {MISS, "MISS", miss}, {PFIL, "PFIL", pfilLater}, {PFIL, "PFIL", pfilCut}, {OCEN, "OCEN", ocen},
        {ODVM, "ODVM", odvm}, {LAYR, "LAYR", layr},      {TRLM, "TRLM", trlm},    {LINF, "LINF", linf},
    };
    // A level with only the header gives the state a load produces by itself, so the comparisons
    // below do not depend on values written into the test.
    WriteAll(Path("f.qlp"), JoinChunks({}));
    ASSERT_TRUE(world->LoadProject(Path("f.qlp").c_str()));
    const float tableAlpha = world->GetPostFilter().tableAlpha;   // what a load starts from
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("f.qlp"), JoinChunks({{c.id, c.payload}}));
        log.m_text.clear();
        ASSERT_TRUE(world->LoadProject(Path("f.qlp").c_str()));
        EXPECT_TRUE(log.Has(std::string("WARNING: Failed to load chunk ") + c.name));
        // The cut MISS chunk has a complete "Dock" before the string that fails. The name is still
        // "Untitled", so the fields are not applied one by one as they are read.
        EXPECT_STREQ(world->GetMissionName(), "Untitled");
        EXPECT_EQ(world->GetPostFilter().tableAlpha, tableAlpha);
        EXPECT_EQ(world->GetTerrainLightmap().m_Width, LightmapDesc().m_Width);
        EXPECT_FALSE(world->GetLevelFiles().m_HasVisionMap);
        // Layers are taken record by record, so "One" stays although "Two" is cut. The cases after
        // it expect 0 again, so each load also removes the layers of the one before.
        EXPECT_EQ(world->GetNumLayers(), c.id == LAYR ? 1 : 0);   // the layer before the cut one
    }

    // A view type out of range is a read error of the views, not an assertion.
    world->Clear();
    ASSERT_TRUE(world->SaveProject(Path("v.qlp").c_str()));
    std::vector<Chunk> chunks = SplitChunks(ReadAll(Path("v.qlp")));
    Bytes& view = chunks[IndexOf(chunks, VIEW)].payload;
    // The first view's name has its 16-bit length at bytes 8 and 9, and its type follows the name.
    // A stored length of 12 would put the type at 8 + 2 + 12 = 22.
    const size_t typeAt = 8 + 2 + (size_t(view[8]) | size_t(view[9]) << 8);
    view[typeAt] = 99;
    WriteAll(Path("v.qlp"), JoinChunks(chunks));
    log.m_text.clear();
    ASSERT_TRUE(world->LoadProject(Path("v.qlp").c_str()));
    EXPECT_TRUE(log.Has("WARNING: Unknown view type 99"));
    EXPECT_TRUE(log.Has("WARNING: Failed to load views"));
    EXPECT_FALSE(log.Has("ERROR"));
}

// A level stored with the axis views' cameras at their start axes (the top view looking along +Z, as a
// tool without the editor's views writes them) opens with each axis view looking along its own axis.
TEST_F(LevelFileTest, AxisViewsLookAlongTheirAxesWhateverTheFileStored)
{
    // The height has to come back from the file; only the viewing direction is replaced on load.
    world->FindView("Top")->GetCamera()->SetPosition(Vector3{0.0f, 800.0f, 0.0f});
    ASSERT_TRUE(world->SaveProject(Path("views.qlp").c_str()));
    // The file is written by the fixture's world, which was made without parts, and then loaded by
    // a world whose views are RenderView objects.
    struct EditorViews : IWorldParts {
        std::unique_ptr<IRenderView> CreateView() override { return std::make_unique<RenderView>(); }
    } parts;
    world.reset();
    world = std::make_unique<World>(&parts);
    ASSERT_TRUE(world->LoadProject(Path("views.qlp").c_str()));
    const struct {
        const char* view;
        Vector3 forward;
    } cases[] = {{"Top", {0, -1, 0}},  {"Bottom", {0, 1, 0}}, {"Left", {1, 0, 0}},
                 {"Right", {-1, 0, 0}}, {"Front", {0, 0, 1}},  {"Back", {0, 0, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const Camera& camera = *world->FindView(c.view)->GetCamera();
        EXPECT_NEAR((camera.GetForward() - c.forward).GetLength(), 0.0f, 1e-5f);
        // The up vector must be perpendicular to the view direction. For the top view an up of (0,
        // 1, 0) would give a product of 1 here, which the forward check alone would not notice.
        EXPECT_NEAR(std::fabs(camera.GetUp().Dot(c.forward)), 0.0f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(world->FindView("Top")->GetCamera()->GetPosition().y, 800.0f);
    // The world refers to the local parts, so it has to be destroyed before they go out of scope.
    world.reset();
}

// The identifier and version are checked before the world is emptied, so a refused file, or one
// that is not there, leaves the open level in place.
TEST_F(LevelFileTest, HeaderProblemsLeaveTheWorldAlone)
{
    world->AddLayer("Keep");
    // The version bytes are a valid 256, so only the first letter of the identifier is wrong.
    Bytes badMagic = {'X', 'P', 'N', 'Q', 0, 1, 0, 0};
    Bytes badVersion = JoinChunks({});
    // Byte 4 is the low byte of the version, which turns 256 into 257.
    badVersion[4] = 1;
    WriteAll(Path("m.qlp"), badMagic);
    WriteAll(Path("v.qlp"), badVersion);
    EXPECT_FALSE(world->LoadProject(Path("m.qlp").c_str()));
    EXPECT_TRUE(log.Has("WARNING: Unrecognized project ident <" + Path("m.qlp") + ">"));
    EXPECT_FALSE(world->LoadProject(Path("v.qlp").c_str()));
    EXPECT_TRUE(log.Has("WARNING: Unsupported project version <" + Path("v.qlp") + ">"));
    EXPECT_FALSE(world->LoadProject(Path("missing.qlp").c_str()));
    // The layer added at the start has outlived all three failed loads.
    EXPECT_EQ(world->GetNumLayers(), 1);
}

TEST_F(LevelFileTest, OlderChunkForms)
{
    using namespace LevelChunk;
    // PFIL 256: four older floats first, no ambient-occlusion values.
    Bytes pfil;
    PutU32(pfil, 256);
    for (float f : {0.1f, 0.2f, 0.3f, 0.4f, 0.75f})
        PutF32(pfil, f);
    pfil.insert(pfil.end(), {1, 0, 0, 1});
    PutU32(pfil, 128);
    for (float f : {2.0f, 3.0f, 4.0f})
        PutF32(pfil, f);
    // OCEN 4096: an image of parameters 0 to 20 (84 bytes).
    Bytes ocen;
    PutU32(ocen, 0x1000);
    // 84 is 21 parameters of 4 bytes. Each parameter i holds i + 0.5, so a shifted read would show
    // in the values checked below.
    PutU32(ocen, 84);
    for (int i = 0; i < 21; ++i)
        PutF32(ocen, float(i) + 0.5f);
    // CAMR: one camera record for the Perspective view.
    Bytes camr;
    PutU32(camr, 0);
    PutU32(camr, 1);
    camr.insert(camr.end(), {1, 0, 0});
    {
        // The record is produced by Camera::Write itself, so the test does not have to spell out
        // the camera's layout.
        Camera camera;
        camera.SetPosition(Vector3{5.0f, 6.0f, 7.0f});
        FilePtr f(std::tmpfile());
        camera.Write(f.get());
        const Bytes rec = Contents(f.get());
        camr.insert(camr.end(), rec.begin(), rec.end());
    }
    // Starts from another view, so "Perspective" being active afterwards is the work of the load.
    world->SetActiveViewByName("Top");
    WriteAll(Path("old.qlp"), JoinChunks({{PFIL, pfil}, {OCEN, ocen}, {CAMR, camr}, {SSCT, {3, 3}}}));
    ASSERT_TRUE(world->LoadProject(Path("old.qlp").c_str()));

    const PostFilterSettings& p = world->GetPostFilter();
    EXPECT_EQ(p.legacyTable[3], 0.4f);
    EXPECT_EQ(p.tableAlpha, 0.75f);
    EXPECT_TRUE(p.glowEnabled);
    EXPECT_EQ(p.glowSkyFactor, 128u);
    EXPECT_EQ(p.glowFactors[2], 4.0f);
    // Version 256 has no such values, so they have to be the defaults of a new PostFilterSettings.
    EXPECT_EQ(p.ssao[0], PostFilterSettings().ssao[0]);
    EXPECT_FALSE(p.ssaoEnabled);

    const OceanParams& o = world->GetLevelFiles().m_Ocean;
    EXPECT_EQ(o.GetFloat(0), 0.5f);
    EXPECT_EQ(o.GetFloat(20), 20.5f);
    // The old image ends at parameter 20, so the read has to supply these fixed values for
    // parameters 21 to 26.
    const float fixed[6] = {16.0f, 512.0f, 0.5f, 0.5f, 1.2f, 0.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(o.GetFloat(21 + i), fixed[i]) << i;

    EXPECT_STREQ(world->GetActiveView()->GetName(), "Perspective");
    EXPECT_EQ(world->GetActiveView()->GetCamera()->GetPosition().x, 5.0f);
    // The older terrain script is kept.
    ASSERT_EQ(world->GetLevelFiles().m_Unknown.size(), 1u);
    EXPECT_EQ(world->GetLevelFiles().m_Unknown[0].id, SSCT);
}

// A save that fails at any point must leave the previous file untouched, which means the new bytes
// cannot go straight into the target.
TEST_F(LevelFileTest, FailedSavesKeepTheOldFile)
{
    const std::string target = Path("keep.qlp");
    WriteAll(target, {'o', 'l', 'd'});
    world->AddLayer("New");

    // On Linux /dev/full reports that no space is left on each write.
    EXPECT_FALSE(world->SaveProject("/dev/full"));

    // Each write step failing in turn; the last run succeeds.
    int failures = 0;
    // Run n makes the n-th write step fail. If a save had ten such steps, runs 1 to 10 would fail
    // and run 11 would succeed and end the loop. The limit of 200 only stops a save that never
    // succeeds.
    for (uint64_t n = 1; n < 200; ++n) {
        HostSeamReset();
        HostSeamFail(HostStep::Write, n);
        const bool saved = world->SaveProject(target.c_str());
        // Reset before the break, so no planned failure is left for the saves further down.
        HostSeamReset();
        if (saved)
            break;
        ++failures;
        ASSERT_EQ(ReadAll(target), (Bytes{'o', 'l', 'd'})) << n;
    }
    EXPECT_GT(failures, 5) << "every chunk is one write step";
    // If the loop ran to its limit without a successful save, the old content would still be here
    // and this would fail.
    EXPECT_NE(ReadAll(target), (Bytes{'o', 'l', 'd'}));

    // Root ignores the permission bits, so the read-only folder would not stop the save.
    if (geteuid() != 0) {
        const std::string sub = Path("ro");
        mkdir(sub.c_str(), 0755);
        const std::string inside = sub + "/level.qlp";
        WriteAll(inside, {'o', 'l', 'd'});
        // Only the folder is read-only; the file itself could still be overwritten. The save fails
        // because it needs to create its new file in that folder.
        chmod(sub.c_str(), 0555);
        EXPECT_FALSE(world->SaveProject(inside.c_str()));
        // Write permission is needed again for TearDown to remove the folder's contents.
        chmod(sub.c_str(), 0755);
        EXPECT_EQ(ReadAll(inside), (Bytes{'o', 'l', 'd'}));
    }
    EXPECT_TRUE(log.Has("WARNING: Failed to save level"));
}

TEST_F(LevelFileTest, ObjectSetFiles)
{
    ObjectFactoryRegistrar effects(OBJ_CLASSID_EFFECT, &MakeKind<OBJ_CLASSID_EFFECT>);
    ObjectFactoryRegistrar lights(OBJ_CLASSID_LIGHT, &MakeKind<OBJ_CLASSID_LIGHT>);
    EXPECT_FALSE(world->SaveObjects(Path("none.qbj").c_str()));
    EXPECT_NE(access(Path("none.qbj").c_str(), F_OK), 0) << "nothing selected, no file";

    KindObject* flare = Add(OBJ_CLASSID_EFFECT, 2, "Flare");
    KindObject* lamp = Add(OBJ_CLASSID_LIGHT, 5, "Probe");
    lamp->SetFlags(OBJ_FLAG_HIDDEN | OBJ_FLAG_FROZEN | OBJ_FLAG_SELECTED);
    // The lamp is selected first although it was attached second, so the file shows whether
    // selection order or creation order is used.
    world->GetSelectionManager().AppendObject(lamp);
    world->GetSelectionManager().AppendObject(flare);
    ASSERT_TRUE(world->SaveObjects(Path("set.qbj").c_str()));
    const Bytes file = ReadAll(Path("set.qbj"));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "JBOQ");
    EXPECT_EQ(U32At(file, 8), 2u);
    EXPECT_EQ(U32At(file, 12), uint32_t(OBJ_CLASSID_LIGHT)) << "selection order";

    world->GetSelectionManager().Reset(true);
    world->Clear();
    ASSERT_TRUE(world->LoadObjects(Path("set.qbj").c_str()));
    std::vector<std::string> seen;
    for (uint32_t classId : {uint32_t(OBJ_CLASSID_EFFECT), uint32_t(OBJ_CLASSID_LIGHT)})
        world->ForEachInList(classId, [&](ObjectClass* o) {
            seen.push_back(std::string(o->GetName()) + ":" + std::to_string(static_cast<KindObject*>(o)->m_kind) +
                           ":" + std::to_string(o->GetFlags()));
        });
    // The lamp was saved with three flags set and comes back with 0: unlike a level, an object set
    // does not bring the flags back.
    EXPECT_EQ(seen, (std::vector<std::string>{"Flare:2:0", "Probe:5:0"}));

    // An object of a class without a factory ends the file: what follows cannot be placed. Nothing
    // came in, so the load failed, and the reason names the record.
    Bytes bad = file;
    bad[12] = 5;   // the first entry becomes a portal
    WriteAll(Path("bad.qbj"), bad);
    std::string problem;
    EXPECT_FALSE(world->LoadObjects(Path("bad.qbj").c_str(), &problem));
    EXPECT_EQ(problem, "Object 1 of 2 (Portal, classID 5) cannot be made; it and the objects after it are not loaded");
    EXPECT_TRUE(log.Has("WARNING: Failed to create object, classID(5)"));
    // This effect is the one from the successful load above. The flare in the bad file comes after
    // the entry that cannot be made, so it is not added.
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_EFFECT), 1);

    const struct {
        Bytes bytes;
        const char* message;
    } refused[] = {
        {{'X', 'B', 'O', 'Q', 0, 1, 0, 0}, "WARNING: Invalid objects store identifier"},
        {{'J', 'B', 'O', 'Q', 1, 1, 0, 0}, "WARNING: Invalid objects store version"},
    };
    for (const auto& r : refused) {
        WriteAll(Path("r.qbj"), r.bytes);
        EXPECT_FALSE(world->LoadObjects(Path("r.qbj").c_str()));
        EXPECT_TRUE(log.Has(r.message));
    }
}

// An effect kind other than 0 needs the newer version 257 to be stored. With kind 0 the file stays
// at version 256, the form without kinds.
TEST_F(LevelFileTest, LayerFilesKeepEffectKindsAndStayPlainOtherwise)
{
    ObjectFactoryRegistrar effects(OBJ_CLASSID_EFFECT, &MakeKind<OBJ_CLASSID_EFFECT>);
    ObjectFactoryRegistrar triggers(OBJ_CLASSID_TRIGGER, &MakeKind<OBJ_CLASSID_TRIGGER>);
    struct Case {
        uint32_t effectKind;
        uint32_t version;
    };
    for (const Case c : {Case{0, 256}, Case{1, 257}, Case{3, 257}}) {
        world->Clear();
        LayerRecord* layer = world->AddLayer("FX");
        Add(OBJ_CLASSID_EFFECT, c.effectKind, "Fx", layer);
        Add(OBJ_CLASSID_TRIGGER, 0, "Zone", layer);
        // Belongs to no layer and must not be saved. If it were, the two loads below would give
        // four triggers and not two.
        Add(OBJ_CLASSID_TRIGGER, 0, "Elsewhere");
        ASSERT_TRUE(world->SaveLayer(layer, Path("fx.lyr").c_str()));
        const Bytes file = ReadAll(Path("fx.lyr"));
        EXPECT_EQ(U32At(file, 0), kLayerFileMagic);
        EXPECT_EQ(U32At(file, 4), c.version) << c.effectKind;

        world->Clear();
        LayerRecord* first = world->LoadLayer(Path("fx.lyr").c_str());
        LayerRecord* second = world->LoadLayer(Path("fx.lyr").c_str());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(world->GetNumLayers(), 2) << "the same file twice adds two layers";
        EXPECT_STREQ(second->GetName(), "FX");
        EXPECT_EQ(world->CountObjects(OBJ_CLASSID_TRIGGER), 2);
        world->ForEachInList(OBJ_CLASSID_EFFECT, [&](ObjectClass* o) {
            EXPECT_EQ(static_cast<KindObject*>(o)->m_kind, c.effectKind);
            // Both loaded layers are named FX, and each effect in the world is expected on the
            // first of them, whichever load it came from.
            EXPECT_EQ(o->GetLayer(), first);
        });
    }
    WriteAll(Path("bad.lyr"), {'X', 'X', 'X', 'X'});
    EXPECT_EQ(world->LoadLayer(Path("bad.lyr").c_str()), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Unrecognized layer file <" + Path("bad.lyr") + ">"));
}

// A position file is just the three floats of the camera position, 3 * 4 = 12 bytes, with no
// identifier or version, so its size is the one thing a reader can check.
TEST_F(LevelFileTest, PositionFilesHoldTheCurrentEyeInTwelveBytes)
{
    world->GetActiveView()->GetCamera()->SetPosition(Vector3{1.5f, -2.0f, 300.0f});
    ASSERT_TRUE(WritePositionFile(*world, Path("_default.pos").c_str()));
    const Bytes file = ReadAll(Path("_default.pos"));
    ASSERT_EQ(file.size(), 12u);
    // Moves the eye to the origin, so the coordinates checked afterwards must come from the file.
    world->GetActiveView()->GetCamera()->SetPosition(Vector3{});
    ASSERT_TRUE(ReadPositionFile(*world, Path("_default.pos").c_str()));
    EXPECT_EQ(world->GetActiveView()->GetCamera()->GetPosition().z, 300.0f);
    for (size_t n : {size_t(0), size_t(11), size_t(13)}) {
        Bytes other(n, 0);
        WriteAll(Path("odd.pos"), other);
        EXPECT_FALSE(ReadPositionFile(*world, Path("odd.pos").c_str())) << n;
    }
    // The refused files were filled with zeros, so an x of 1.5 shows that none of them was
    // applied.
    EXPECT_EQ(world->GetActiveView()->GetCamera()->GetPosition().x, 1.5f);
}

// Saving writes only the settings that differ from the defaults, so untouched settings leave no
// keys at all. Loading must therefore first return to the defaults and then apply what is there.
TEST(SkySettingsTest, OnlyChangedSettingsAreWrittenAndReadBack)
{
    SkySettings sky;
    Script fresh;
    fresh.InitRoot();
    sky.Save(fresh);
    EXPECT_TRUE(fresh.Keys().empty() && fresh.Blocks().empty());

    sky.fog = 0.7f;
    Script fogOnly;
    fogOnly.InitRoot();
    sky.Save(fogOnly);
    ASSERT_EQ(fogOnly.Keys().size(), 1u);
    EXPECT_EQ(fogOnly.Keys().front()->GetName(), "Fog");

    sky.position = Vector3{1.0f, 2.0f, 3.0f};
    sky.flareAlpha = 10;
    sky.leftRightTexture.Assign("sky/lr.dds");
    sky.lensFlareTexture.Assign("sky/flare.dds");
    Script doc;
    doc.InitRoot();
    sky.Save(doc);
    const std::string bytes = doc.ToBytes(true, true);
    VScript back;
    ASSERT_TRUE(back.ReadBytes(bytes.data(), bytes.size(), "sky"));
    SkySettings read;
    // The saved document has no entry for this setting, so a load that only applied the keys it
    // finds would leave it true and the comparison would fail.
    read.showSun = true;   // reset by the load
    read.Load(back);
    EXPECT_TRUE(read == sky);
}

// Later block versions carry more parameters. The table gives what is in the block for each
// version and what parameter 28 must be afterwards.
TEST(OceanParamsTest, BlockVersionsAndDerivedValues)
{
    LogCapture log;
    struct Case {
        uint32_t version;
        int params;            // parameters present after the version
        float p28;             // parameter 28 after the read
        bool ok;
    };
    const Case cases[] = {
        {0x1001, 27, 0.5f, true},   // 27 to 31 keep their values
        {0x1002, 28, 0.8f, true},
        {0x1003, 31, 7.0f, true},
        {0x1004, 32, 7.0f, true},
        {0x1005, 32, 0.5f, false},
    };
    for (const Case& c : cases) {
        Bytes block;
        PutU32(block, c.version);
        // Parameter i holds 100 + i, so 27 reads back as 127; parameter 28 gets 7 so that a value
        // from the block can be told from the 0.5 and 0.8 that do not come from it.
        for (int i = 0; i < c.params; ++i)
            PutF32(block, i == 28 ? 7.0f : 100.0f + float(i));
        FilePtr f(FileWith(block));
        OceanParams ocean;
        // A marker value no block contains. It is still there after version 0x1001, whose 27
        // parameters end at index 26, and after 0x1005, which is refused whole.
        ocean.SetFloat(27, -1.0f);
        EXPECT_EQ(ocean.Read(f.get()), c.ok) << c.version;
        EXPECT_EQ(ocean.GetFloat(28), c.p28) << c.version;
        EXPECT_EQ(ocean.GetFloat(27), c.version >= 0x1002 && c.ok ? 127.0f : -1.0f) << c.version;
    }

    OceanParams ocean;
    // Equal ends make the horizon range 0.9 - 0.9 = 0, the case the 1 below stands in for.
    ocean.SetFloat(5, 0.9f);
    ocean.SetFloat(6, 0.9f);
    ocean.ComputeDerived(1.0f, 1000.0f);
    EXPECT_EQ(ocean.GetDerived()[26], 1.0f) << "an empty horizon range counts as 1";

    FilePtr f(std::tmpfile());
    ocean.SetU32(OceanParams::WATER_FOG_COLOR, 0x12345678);
    ASSERT_TRUE(ocean.Write(f.get()));
    std::rewind(f.get());
    OceanParams back;
    ASSERT_TRUE(back.Read(f.get()));
    // Compares bits and not floats: some parameters are stored as integers, such as the fog
    // colour, and float equality would treat NaN patterns and signed zeros differently.
    EXPECT_EQ(std::memcmp(back.GetParamBits(), ocean.GetParamBits(), 4 * OceanParams::kNumParams), 0);
}

} // namespace
} // namespace Zint::Test
