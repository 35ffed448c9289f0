/*
 * These tests write small model files into a temporary folder, open them through the shared model
 * cache and check what the cache hands out. Acquire, Release and ReloadChangedModels work on one
 * process-wide list of models and of watchers, so a test takes its stack-allocated watchers off
 * the list before it ends. Reload tests rewrite a file, push its write time forward and let the
 * cache notice. The later tests run with a software render server, because render buffers, draws
 * and the device's palette size need one. There the models have to be released before the server
 * shuts down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Arkive/Arkive.h"

#include "Kernel/LittleEndian.h"
#include "Kernel/PathAlias.h"
#include "Kernel/String.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/tests/ZmfTestFolder.h"
#include "RenderSystem/RenderableBuffer.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

namespace Zint::Test {
namespace {

class ModelRefTest : public ZmfFolderTest {
protected:
    // Writes a model of one-triangle meshes named m0, m1 and so on, with one skin holding the
    // single material "a", and returns its full path. Calling it again with the same name
    // overwrites the file, which is how a reload test changes a model. The write is checked with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Put(const std::string& name, uint32_t version, int meshes)
    {
        ZmfModelLayout m;
        m.version = version;
        for (int i = 0; i < meshes; ++i)
            m.nodes.push_back(TriangleMesh("m" + std::to_string(i), 1));
        m.script = SkinsDocument({{"a"}});
        const std::string path = (dir / name).string();
        EXPECT_TRUE(WriteFileBytes(path, WriteZmf(m)));
        return path;
    }
};

// Counts the reload calls it gets. A watcher whose GetModel gives null is told about reloads of
// any model, the others only about their own.
struct Watcher : ZmfModelNotifier {
    explicit Watcher(ZmfModelRef* m) : model(m) {}
    bool OnModelReload(ZmfModelRef*, bool) override
    {
        ++calls;
        return true;
    }
    ZmfModelRef* GetModel() const override { return model; }
    ZmfModelRef* model;
    int calls = 0;
};

// Notes which models were freed and how many nodes they still had at that moment. The kept
// pointers may be compared later but not followed, since the model is gone once the callback has
// returned.
struct FreeWatcher : ZmfModelFreeWatcher {
    void OnModelFreed(ZmfModelRef* m) override
    {
        freed.push_back(m);
        // Still whole when told: a watcher may look at its skins one last time.
        nodesWhenFreed.push_back(m->GetData().nodeCount);
    }
    std::vector<ZmfModelRef*> freed;
    std::vector<int> nodesWhenFreed;
};

TEST_F(ModelRefTest, AliasResolvedPathAndLetterCaseShareOneModel)
{
    const std::string path = Put("Crate.zmf", 203, 1);
    ZmfModelRef* a = ZmfModelRef::Acquire("Crate.zmf");
    ASSERT_NE(a, nullptr);
    // The count starts at 0 for the first owner, so it is the number of extra owners. Three more
    // Acquire calls make it 3, and Release returns the count after the drop, here 2.
    EXPECT_EQ(a->GetRefCount(), 0);
    EXPECT_EQ(ZmfModelRef::Acquire("game:Crate.zmf"), a);
    EXPECT_EQ(ZmfModelRef::Acquire(a->GetName().c_str()), a);
    // The resolved name differs from the stored one in letter case alone and must still find the
    // loaded model instead of loading it twice.
    EXPECT_EQ(ZmfModelRef::Acquire("game:CRATE.ZMF"), a);
    EXPECT_EQ(a->GetRefCount(), 3);
    EXPECT_EQ(ZmfModelRef::GetNumLoaded(), 1);
    EXPECT_EQ(a->Release(), 2);
    ScopedCollect log;
    EXPECT_EQ(ZmfModelRef::Acquire("missing.zmf"), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Failed to load model file <"));
    // A failed load returns null and must leave no entry behind in the cache.
    EXPECT_EQ(ZmfModelRef::GetNumLoaded(), 1);
}

TEST_F(ModelRefTest, NewerFilesReloadInPlaceAndTellTheirWatchers)
{
    const std::string one = Put("one.zmf", 203, 1), two = Put("two.zmf", 203, 1);
    ZmfModelRef* a = ZmfModelRef::Acquire("one.zmf");
    ZmfModelRef* b = ZmfModelRef::Acquire("two.zmf");
    ASSERT_TRUE(a && b);
    Watcher onA(a), every(nullptr), onB(b);
    // The casts give the list a single element type, without which the loop could not deduce one
    // from three different pointers.
    for (ZmfModelNotifier* n : {(ZmfModelNotifier*)&onA, (ZmfModelNotifier*)&every, (ZmfModelNotifier*)&onB})
        ZmfModelRef::AddNotifier(n);
    // Adding the same watcher twice must register it once: it hears a later reload one time, and a
    // single RemoveNotifier is enough to make HasNotifier false.
    ZmfModelRef::AddNotifier(&onA);
    ZmfModelRef::ReloadChangedModels();
    // Neither file has changed since it was loaded, so the first check reloads nothing.
    EXPECT_EQ(onA.calls + every.calls + onB.calls, 0);
    Put("one.zmf", 203, 2);
    // The rewrite can fall within the same clock tick as the first write, so the time is moved 5
    // seconds ahead to make the file clearly newer than the loaded one.
    std::filesystem::last_write_time(one, std::filesystem::last_write_time(one) + std::chrono::seconds(5));
    ZmfModelRef::ReloadChangedModels();
    EXPECT_EQ(a->GetData().nodeCount, 2);
    EXPECT_EQ(onA.calls, 1);
    // One call although two models are loaded: a watcher of all models is called per reloaded
    // model, not per model looked at.
    EXPECT_EQ(every.calls, 1);
    EXPECT_EQ(onB.calls, 0);
    // A reload that fails leaves the model empty but referenced.
    ASSERT_TRUE(WriteFileBytes(one, {1, 2, 3}));
    // Writing the file sets its time back to about now, which is up to 5 seconds behind the time
    // seen at the last reload. Adding 10 seconds takes it past that; adding 5 again might not.
    std::filesystem::last_write_time(one, std::filesystem::last_write_time(one) + std::chrono::seconds(10));
    ScopedCollect log;
    ZmfModelRef::ReloadChangedModels();
    EXPECT_FALSE(a->HasMeshes());
    // Watchers are told of the failed reload too, since the meshes they knew are gone either way.
    EXPECT_EQ(onA.calls, 2);
    // The watchers live on this test's stack, so they have to leave the static list before the
    // test returns.
    for (ZmfModelNotifier* n : {(ZmfModelNotifier*)&onA, (ZmfModelNotifier*)&every, (ZmfModelNotifier*)&onB})
        ZmfModelRef::RemoveNotifier(n);
    EXPECT_FALSE(ZmfModelRef::HasNotifier(&onA));
}

// A window that shows a model's materials (the material editor) hears of the model's deletion when a
// level goes, before the materials are freed; reload watchers hear nothing of it.
TEST_F(ModelRefTest, FreeWatchersHearOfTheLastReleaseBeforeTheModelGoes)
{
    Put("one.zmf", 203, 2);
    Put("two.zmf", 203, 1);
    ZmfModelRef* a = ZmfModelRef::Acquire("one.zmf");
    ZmfModelRef* b = ZmfModelRef::Acquire("two.zmf");
    ASSERT_TRUE(a && b);
    // A second owner raises the count of the first model from 0 to 1, so two releases are needed
    // to free it.
    EXPECT_EQ(ZmfModelRef::Acquire("one.zmf"), a);
    Watcher onA(a), every(nullptr);
    ZmfModelRef::AddNotifier(&onA);
    ZmfModelRef::AddNotifier(&every);
    FreeWatcher window;
    ZmfModelRef::AddFreeWatcher(&window);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_TRUE(window.freed.empty()) << "an owner is left";
    // Going from 0 to -1 is the release that frees the model. From here on a is used for its
    // address alone.
    EXPECT_EQ(a->Release(), -1);
    EXPECT_EQ(window.freed, std::vector<ZmfModelRef*>{a});
    // The first file was written with two meshes and the second with one, so a 2 shows both that
    // the right model was passed and that its data was still there during the callback.
    EXPECT_EQ(window.nodesWhenFreed, std::vector<int>{2});
    EXPECT_EQ(onA.calls + every.calls, 0) << "a deletion is no reload";
    ZmfModelRef::RemoveNotifier(&onA);
    ZmfModelRef::RemoveNotifier(&every);
    // The watcher is removed before the second model is freed, so its list must stay at one entry.
    ZmfModelRef::RemoveFreeWatcher(&window);
    EXPECT_EQ(b->Release(), -1);
    EXPECT_EQ(window.freed.size(), 1u) << "a removed watcher hears nothing";
}

TEST_F(ModelRefTest, WatchersHearOfReloadsLastRegisteredFirst)
{
    const std::string one = Put("one.zmf", 203, 1), two = Put("two.zmf", 203, 1);
    ZmfModelRef* a = ZmfModelRef::Acquire("one.zmf");
    ZmfModelRef* b = ZmfModelRef::Acquire("two.zmf");
    ASSERT_TRUE(a && b);
    // Declared ahead of the loggers because they keep a reference to it.
    std::vector<std::string> heard;
    // Writes "tag:file name" into the shared list for each call, so that the order of calls across
    // watchers and models can be compared as a whole.
    struct Logger : ZmfModelNotifier {
        Logger(ZmfModelRef* m, std::string tag, std::vector<std::string>& out) : model(m), name(std::move(tag)), log(out) {}
        bool OnModelReload(ZmfModelRef* reloaded, bool) override
        {
            log.push_back(name + ":" + std::filesystem::path(reloaded->GetName()).filename().string());
            return true;
        }
        ZmfModelRef* GetModel() const override { return model; }
        ZmfModelRef* model;
        std::string name;
        std::vector<std::string>& log;
    } every(nullptr, "every", heard), onB(b, "b", heard);
    ZmfModelRef::AddNotifier(&every);
    ZmfModelRef::AddNotifier(&onB);
    for (const std::string& path : {one, two})
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    ZmfModelRef::ReloadChangedModels();
    // The calls are grouped by watcher, not by model. The one registered last, b, gets its single
    // call first, then the watcher of all models gets one.zmf and two.zmf. Going model by model
    // could not give this order, as the two calls to "every" would have b's call between them or
    // before two.zmf.
    EXPECT_EQ(heard, (std::vector<std::string>{"b:two.zmf", "every:one.zmf", "every:two.zmf"}));
    ZmfModelRef::RemoveNotifier(&every);
    ZmfModelRef::RemoveNotifier(&onB);
}

TEST_F(ModelRefTest, MeshesAndSkinsAreBuiltFromTheFile)
{
    ZmfModelLayout fixture;
    ZmfNodeLayout body = TriangleMesh("Body", 2);
    // Face indices count from the first vertex of their group, so both triangles read 0, 1, 2
    // although the second uses vertices 3 to 5.
    body.faces = {0, 1, 2, 0, 1, 2};
    // A group is given as material, vertex count, face count and centre. Where it starts is not
    // given: the second group begins at vertex 3 because the first one has three.
    body.groups = {{0, 3, 1, {0, 0, 0}}, {1, 3, 1, {0, 0, 0}}};
    body.tangents = true;
    body.pos[1] = 3;
    ZmfNodeLayout dummy;
    dummy.type = "HLPR";
    dummy.name = "Dummy";
    dummy.parent = 0;
    dummy.anim = {{"AROT", TrackLayout{1, 3, {}}}};
    fixture.nodes = {body, dummy};
    fixture.script = SkinsDocument({{"a", "b"}, {"c"}});
    const std::string path = (dir / "built.zmf").string();
    ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
    ZmfModelRef* m = ZmfModelRef::Acquire(path.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetNumMeshes(), 2);
    const Mesh& mesh = m->GetMesh(0);
    EXPECT_STREQ(mesh.GetName(), "Body");
    ASSERT_EQ(mesh.GetNumVertices(), 6);
    // Vertex 3 takes floats 9 to 11 of the flat position array, three floats to a vertex.
    EXPECT_EQ(mesh.m_Vertices[3], Vector3(body.positions[9], body.positions[10], body.positions[11]));
    EXPECT_TRUE(mesh.HasNormals());
    EXPECT_TRUE(mesh.HasTangents());
    EXPECT_EQ(mesh.m_NumTexChannels, 1);
    // The mesh keeps the indices relative to their groups, as stored. Code that needs mesh-wide
    // indices has to add the group's FirstVertex.
    EXPECT_EQ(mesh.m_Faces, body.faces);
    ASSERT_EQ(mesh.GetNumMeshGroups(), 2);
    EXPECT_EQ(mesh.GetMeshGroup(1).FirstVertex, 3);
    EXPECT_EQ(mesh.GetMeshGroup(1).MaterialID, 1u);
    EXPECT_EQ(mesh.m_LocalMatrix.GetTranslation(), Vector3(0, 3, 0));
    EXPECT_FALSE(mesh.IsStatic());
    const Mesh& helper = m->GetMesh(1);
    // Parents become pointers between the model's meshes, made here from the stored index 0.
    EXPECT_EQ(helper.m_Parent, &mesh);
    EXPECT_EQ(helper.GetNumMeshGroups(), 0);
    EXPECT_TRUE(helper.m_RotationTrack);
    // The lookup ignores letter case and gives the mesh's index.
    EXPECT_EQ(m->FindMesh("DUMMY"), 1);
    // The model data lets the file image go (meshes may view it).
    EXPECT_EQ(m->GetData().root.GetSize(), 0u);
    EXPECT_FALSE(m->GetData().image);
    ASSERT_EQ(m->GetNumSkins(), 2);
    EXPECT_EQ(m->GetSkin(0).GetNumMaterials(), 2);
    EXPECT_EQ(m->GetSkin(1).GetNumMaterials(), 1);
    // 272 + 288 per node, vertices in their format and 6 per face, 84 per skin and 280 per material.
    const uint32_t vertexSize = uint32_t(GetVertexFormatSize(mesh.GetVertexFormat()));
    // A format without a known size gives 0, which would silently drop the vertices from the sum
    // below.
    ASSERT_GT(vertexSize, 0u);
    // Without the vertices this is 272 + 576 + 12 + 168 + 840 = 1868 bytes: two nodes, six face
    // indices, two skins and three materials. The six vertices come on top at the size of their
    // format.
    EXPECT_EQ(m->GetMemorySize(), 272u + 2 * 288 + 6 * vertexSize + 2 * 6 + 2 * 84 + 3 * 280);

    // Without a document: the default skin, without materials.
    fixture.script.reset();
    ASSERT_TRUE(WriteFileBytes((dir / "plain.zmf").string(), WriteZmf(fixture)));
    ZmfModelRef* plain = ZmfModelRef::Acquire("plain.zmf");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetNumSkins(), 1);
    EXPECT_EQ(plain->GetSkin(0).GetNumMaterials(), 0);
}

TEST_F(ModelRefTest, CollisionSetsBuiltFromTheMeshesAreRebuiltAfterAReload)
{
    // A two-group mesh (faces relative to their group), a helper and a mesh without faces.
    ZmfModelLayout fixture;
    ZmfNodeLayout body = TriangleMesh("Body", 2);
    body.faces = {0, 1, 2, 0, 1, 2};
    body.groups = {{0, 3, 1, {0, 0, 0}}, {1, 3, 1, {0, 0, 0}}};
    ZmfNodeLayout helper;
    helper.type = "HLPR";
    helper.name = "Dummy";
    ZmfNodeLayout other = TriangleMesh("Other", 1, 5);
    fixture.nodes = {body, helper, other};
    const std::string path = (dir / "sets.zmf").string();
    ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
    ZmfModelRef* m = ZmfModelRef::Acquire(path.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetNumCollisionSets(), 0);
    ScopedCollect log;
    // The index asked for must equal the number of sets there are. With none built yet, set 1 is
    // refused and set 0 accepted.
    EXPECT_FALSE(m->BuildCollisionSet(1));  // sets are built in order
    ASSERT_TRUE(m->BuildCollisionSet(0));
    ASSERT_EQ(m->GetNumCollisionSets(), 1);
    // This reference is good only until the reload below, which replaces the sets; after it they
    // are fetched again.
    const std::vector<ZmfShapeRecord>& set = m->GetCollisionSet(0);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].meshIndex, 0);
    // The helper at index 1 has no faces and gives no shape. The shapes name their mesh by its
    // index in the model, so the second one says 2.
    EXPECT_EQ(set[1].meshIndex, 2);
    // The stored 0, 1, 2, 0, 1, 2 has the first vertex of each group added: 0 for the first
    // triangle and 3 for the second.
    EXPECT_EQ(set[0].borrowedFaces, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));  // mesh-wide
    EXPECT_EQ(set[0].collision->NumFaces, 2u);
    EXPECT_NE(set[0].collision->GetTree(), nullptr);
    // The collision borrows the mesh's vertex array instead of copying it, so it is valid only as
    // long as that mesh is.
    EXPECT_EQ(set[0].collision->Vertices, m->GetMesh(0).m_Vertices.data());
    EXPECT_TRUE(m->HasBuiltCollisionSet());

    // The reloaded file stores no set: the built one comes back, over the new meshes.
    fixture.nodes[0].pos[0] = 1;
    ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    ZmfModelRef::ReloadChangedModels();
    ASSERT_EQ(m->GetNumCollisionSets(), 1);
    // The reload made new meshes, so the rebuilt set must point at their vertices; a set carried
    // over would still point at the freed ones.
    EXPECT_EQ(m->GetCollisionSet(0)[0].collision->Vertices, m->GetMesh(0).m_Vertices.data());
    EXPECT_TRUE(log.Saw("Reload changed model: "));

    // A file that stores its set keeps the stored one.
    fixture.collisionSets = {{{"Other", 3, {}, StoredGridMesh(1, 1), 0}}};
    ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
    // The rewrite took the file's time back to now, behind the 5 seconds added before, so this
    // step has to be larger.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    ZmfModelRef::ReloadChangedModels();
    ASSERT_EQ(m->GetNumCollisionSets(), 1);
    ASSERT_EQ(m->GetCollisionSet(0).size(), 1u);
    EXPECT_EQ(m->GetCollisionSet(0)[0].meshIndex, 2);
    EXPECT_FALSE(m->HasBuiltCollisionSet());
}

TEST_F(ModelRefTest, LevelLightmapSettingsGoBackIntoLoadedModels)
{
    const std::string path = Put("lit.zmf", 203, 1);  // one skin, one material
    // The second Acquire is not handed this storage and yet must find the settings in it, so it
    // has to stay alive until the end of the test.
    LightmapInfoStorage storage;
    ZmfModelRef* m = ZmfModelRef::Acquire(path.c_str());
    ASSERT_NE(m, nullptr);
    Material* material = m->GetSkin(0).GetMaterial(0);
    ASSERT_NE(material, nullptr);
    // 0.25 is exact in binary, so the value can be compared for equality after its way through the
    // storage.
    material->SetLightmapBrightness(0.25f);
    material->SetRenderOcclusion(false);
    m->SyncLightmapInfo(storage);
    ASSERT_NE(storage.Find(m->GetName().c_str()), nullptr);
    // With the model still loaded, the next Acquire would return the same object, settings
    // included, and prove nothing. After this call m and material no longer point at anything
    // valid.
    ZmfModelRef::ReleaseAll();
    // A new load takes the level's settings back.
    ZmfModelRef* again = ZmfModelRef::Acquire(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetSkin(0).GetMaterial(0)->GetLightmapBrightness(), 0.25f);
    EXPECT_FALSE(again->GetSkin(0).GetMaterial(0)->GetRenderOcclusion());
}

TEST(ModelRefSizes, VertexFormatSizes)
{
    // Codes without a vertex layout, here 0, 23 and -1, give size 0, so a caller has to treat 0 as
    // "unknown" and not as an empty vertex.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 32}, {2, 24}, {10, 16}, {16, 20}, {20, 64}, {22, 60}, {23, 0}, {-1, 0}};
    for (auto [code, bytes] : cases)
        EXPECT_EQ(GetVertexFormatSize(code), bytes) << code;
}

TEST_F(ModelRefTest, SkinsScriptIsRewrittenBehindTheModel)
{
    for (uint32_t version : {202u, 203u}) {
        SCOPED_TRACE(version);
        const std::string path = Put("skins" + std::to_string(version) + ".zmf", version, 1);
        const std::vector<uint8_t> before = ReadFileData(path);
        ZmfModelRef* m = ZmfModelRef::Acquire(path.c_str());
        ASSERT_NE(m, nullptr);
        const std::string doc = SkinsDocument({{"x"}, {"y"}, {"z"}});
        ASSERT_TRUE(m->WriteSkinsScript(doc));
        const std::vector<uint8_t> after = ReadFileData(path);
        // The file begins with a 4-byte tag and a 4-byte size, and the size leaves out those 8
        // bytes. This is therefore the offset just past the model's root chunk, where the script
        // begins.
        const uint32_t root = 8 + ReadLE32(before.data() + 4);
        // The model itself must be byte for byte what it was, since only the part behind the root
        // chunk may be replaced.
        ASSERT_TRUE(std::equal(before.begin(), before.begin() + root, after.begin()));
        // v202: the document follows the size word; v203: a pad word first, the document 4-aligned.
        const size_t docAt = version == 202 ? root + 8 : root + 12 + after[root + 8];
        EXPECT_EQ(docAt % 4 == 0 || version == 202, true);
        // Comparing up to the end of the file also shows that nothing of the old script is left
        // behind the new one.
        EXPECT_EQ(std::string(after.begin() + long(docAt), after.end()), doc);
        ZmfModelData data;
        // Reads the file afresh, past the cache, whose model was loaded with the old single skin.
        ASSERT_TRUE(ZmfLoadModelFile(path.c_str(), data));
        EXPECT_EQ(data.skins.size(), 3u);
        EXPECT_TRUE(std::filesystem::exists(path + ".skins"));
    }
    // A file that is not a model is left as it was.
    const std::string path = Put("victim.zmf", 203, 1);
    ZmfModelRef* m = ZmfModelRef::Acquire(path.c_str());
    ASSERT_NE(m, nullptr);
    // The tag is right, but the size says 65535 bytes and one follows, so the place for the script
    // would lie far outside the file. The model was loaded while the file was still good, so the
    // write must check the file as it is now.
    ASSERT_TRUE(WriteFileBytes(path, {'Z', 'M', 'F', '1', 0xFF, 0xFF, 0, 0, 1}));
    ScopedCollect log;
    EXPECT_FALSE(m->WriteSkinsScript(SkinsDocument({})));
    EXPECT_EQ(ReadFileData(path).size(), 9u);
}

// Models loaded while a render server runs on the software device.
class ModelRefRenderTest : public RenderTest::RenderFixture {
protected:
    // Starts the server first, as the pools belong to it, and makes the pools only if there are
    // none yet. The file system is shared by the process and is initialised once. The folder
    // carries the test's name so that two tests of this fixture do not write into each other's
    // files.
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (rs && rs->GetStaticVertexPools().empty()) {
            ASSERT_TRUE(rs->CreateBufferPools());
        }
        if (!VFS_IsInit())
            VFS_Init();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string("zmf_render_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        ZmfModelRef::ReleaseAll();  // before the server goes
        std::filesystem::remove_all(dir);
        RenderFixture::TearDown();
    }
    std::filesystem::path dir;
};

TEST_F(ModelRefRenderTest, RenderBuffersFollowTheAcquireOptions)
{
    ZmfModelLayout fixture;
    ZmfNodeLayout mesh = TriangleMesh("Body", 2);
    mesh.tangents = true;
    fixture.nodes = {mesh};
    // Tangents stored in the file do not set the mesh flag by themselves; the caller has to ask
    // for them. Asking for static buffers does not bring buffers back when they are switched off.
    const struct {
        uint32_t options;
        bool buffers, tangents;
    } cases[] = {
        {0, true, false},
        {ZMF_NO_RENDER_BUFFERS, false, false},
        {ZMF_NO_RENDER_BUFFERS | ZMF_STATIC_BUFFERS, false, false},
        {ZMF_USE_TANGENTS, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // Each case gets its own file, because acquiring a name already loaded returns the model
        // made with the options of the earlier case.
        const std::string path = (dir / ("m" + std::to_string(n++) + ".zmf")).string();
        ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
        ZmfModelRef* m = ZmfModelRef::Acquire(path.c_str(), c.options);
        ASSERT_NE(m, nullptr);
        const Mesh& body = m->GetMesh(0);
        EXPECT_EQ(body.m_RenderBuffers != nullptr, c.buffers);
        EXPECT_EQ((body.GetFlags() & MESH_FLAG_USE_TANGENTS) != 0, c.tangents);
        if (c.buffers) {
            // A group points into its mesh's buffer array, so it must not be used after that array
            // is gone.
            EXPECT_EQ(body.GetMeshGroup(0).RenderBuffer, &body.m_RenderBuffers[0]);
        }
    }
}

TEST_F(ModelRefRenderTest, InstancesDrawTheirVisibleMeshesAtTheirWorldMatrices)
{
    ZmfModelLayout fixture;
    ZmfNodeLayout a = TriangleMesh("A", 2), b = TriangleMesh("B", 1);
    a.groups = {{0, 3, 1, {0, 0, 0}}, {1, 3, 1, {0, 0, 0}}};
    a.faces = {0, 1, 2, 0, 1, 2};
    b.pos[0] = 7;
    fixture.nodes = {a, b};
    const std::string path = (dir / "draw.zmf").string();
    ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
    ZmfModelContext ctx;
    ASSERT_TRUE(ctx.Load(path.c_str()));
    Matrix world;
    world.SetIdentity();
    world.SetTranslation({0, 0, 5});
    ctx.Animate(0);
    ctx.SetTransform(world);
    rs->BeginFrame();
    // Mesh A has two groups and B has one, which makes three draws.
    EXPECT_EQ(ctx.DrawImmediate(*rs), 3);  // one draw per group
    const D3DXMATRIX& last = rs->GetWorld();
    // The mesh's own offset of 7 along x and the instance's 5 along z both end up in the
    // translation row of the matrix.
    EXPECT_EQ(last._41, 7.0f);  // the last mesh drawn, at its world matrix
    EXPECT_EQ(last._43, 5.0f);
    ctx.SetMeshVisible(1, false);
    // Hiding B leaves the two groups of A.
    EXPECT_EQ(ctx.DrawImmediate(*rs), 2);
    rs->EndFrame();
}

TEST_F(ModelRefRenderTest, StoredPalettesMeetTheDevicePaletteSize)
{
    // The skeleton has to be on disk before the models are read, since they name it by path and
    // the palettes are checked against it.
    ASSERT_TRUE(WriteFileBytes((dir / "arm.skl").string(), WriteSkeletonFile(ArmSkeleton(), true)));
    ZmfModelLayout fixture;
    ZmfNodeLayout body = TriangleMesh("Body", 1);
    body.skeleton = (dir / "arm.skl").string();
    body.bonesPerVertex = 1;
    // All three vertices hang fully on bone 1, so the stored palette needs that one bone.
    body.bones = {1, 1, 1};
    body.weights = {1, 1, 1};
    body.palette = true;
    body.paletteSize = 24;
    body.packed.assign(3, 0);
    body.paletteBones = {1};
    body.paletteCounts = {1};
    fixture.nodes = {body};
    for (uint32_t device : {24u, 30u, 16u}) {
        SCOPED_TRACE(device);
        // The palette size is compared while the file is read, so it is set before each load.
        rs->SetBonesPaletteSize(device);
        const std::string path = (dir / ("p" + std::to_string(device) + ".zmf")).string();
        ASSERT_TRUE(WriteFileBytes(path, WriteZmf(fixture)));
        ZmfModelData data;
        ASSERT_TRUE(ZmfLoadModelFile(path.c_str(), data));
        // A device with 16 slots cannot hold palettes split for 24 bones, so the stored ones are
        // dropped; the model loads all the same.
        EXPECT_EQ(data.nodes[0].skinInfo != nullptr, device == 24u || device == 30u);  // 24 .. 32 takes 24
    }
}

}  // namespace
}  // namespace Zint::Test
