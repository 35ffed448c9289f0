/*
 * Checks the conversion of model, skeleton and animation data between little-endian and
 * byte-reversed console order. The helpers at the top build a model with many kinds of chunk, and
 * the tests convert it forwards and back, alter it in one place or cut it short. The bool argument
 * gives the direction: true makes console data, false turns it back. A conversion keeps the
 * length, so offsets found in the source also hold in the result; a refused one returns false and
 * leaves the output as it was. The last test does the same through files on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "Arkive/Arkive.h"

#include "Collision/tests/StoredMeshWriter.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ConsoleConvert.h"
#include "MeshSystem/ZmfFormat.h"
#include "MeshSystem/tests/ZmfTestWriter.h"

namespace Zint::Test {
namespace {

// Reads little-endian wherever it is used, so a word from console data comes out byte-swapped and
// is compared with the swapped source word. The caller must make sure that four bytes follow the
// offset.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return ReadLE32(b.data() + at); }

// Gives the first place where the four bytes occur, without walking the chunks, so an id must not
// turn up earlier in a name or in other data. Only the first four characters count: a longer text
// is found by its beginning. Writing the limit as i + 4 keeps buffers shorter than four bytes from
// wrapping below zero.
size_t Find(const std::vector<uint8_t>& b, const char* id)
{
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, id, 4) == 0)
            return i;
    return std::string::npos;
}

std::vector<uint8_t> StoredTriangles()
{
    static MeshData data = GridMesh(3, 2, 1.0f, 0.2f);
    CollisionMesh mesh;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(mesh.Build(data.NumFaces(), data.Faces.data(), uint32_t(data.Verts.size()), data.Verts.data(), true,
                           false, 0));
    return StoreMesh(mesh, {true, true, 2, 0});
}

// A version-203 model with every structure the converter walks.
ZmfModelLayout FullModel()
{
    ZmfModelLayout m;
    m.shaders = {"stone", "metal"};
    ZmfNodeLayout body = TriangleMesh("Body", 2);
    body.groups = {{0, 3, 1, {1, 2, 3}}, {1, 3, 1, {4, 5, 6}}};
    body.faces = {0, 1, 2, 0, 2, 1};
    body.texChannels = 2;
    body.tangents = true;
    body.skeleton = "models\\body.skl";
    body.bonesPerVertex = 2;
    // Six vertices with two bones each: the first bone runs 0, 1, 2, 0, 1, 2, and the weights 0.75
    // and 0.25 add up to 1. The packed value has four different bytes, so a reversal of it is
    // visible.
    for (int i = 0; i < 6; ++i) {
        body.bones.insert(body.bones.end(), {uint16_t(i % 3), uint16_t(1)});
        body.weights.insert(body.weights.end(), {0.75f, 0.25f});
        body.packed.push_back(0x01020304u + uint32_t(i));
    }
    body.palette = true;
    body.paletteBones = {0, 1, 2};
    body.paletteCounts = {2, 1};
    ZmfNodeLayout prop = TriangleMesh("Prop", 1);
    prop.parent = 0;
    prop.attach = "Body:Hand";
    TrackLayout tcb;
    tcb.cls = 2;
    tcb.kind = 2;
    // The first key sets two flag bits and carries two extra floats; the second sets none and
    // carries none. Keys of one track therefore differ in length, and the converter has to read
    // the flags to find the next key.
    tcb.keys = {{0.0f, 0x1 | 0x8, {0.5f, 0.25f}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                {1.0f, 0, {}, {9, 8, 7, 6, 5, 4, 3, 2, 1}}};
    TrackLayout rot;
    rot.cls = 3;
    rot.kind = 3;
    rot.keys = {{0.5f, 0, {}, std::vector<float>(12, 0.5f)}};
    prop.anim = {{"APOS", tcb}, {"AROT", rot}};
    ZmfNodeLayout helper;
    helper.type = "HLPR";
    helper.name = "Dummy";
    helper.lanm = "anims\\dummy.zaf";
    m.nodes = {body, prop, helper};
    // The first of the two box tracks has two keys; a later test looks for that count in the
    // converted bytes.
    m.boxAnim = {LinearVectorTrack({{0, -1, -1, -1}, {1, -2, -2, -2}}), LinearVectorTrack({{0, 1, 1, 1}})};
    m.surfaces = std::vector<std::string>{"rock", "wood"};
    // The entries differ in what follows their kind: three floats for kind 1, one for kind 2, a
    // stored mesh for kind 3 and two floats for kind 4. A wrong length for one would throw off
    // everything after it.
    m.collisionSets = {{{"Body", 3, {}, StoredTriangles(), 0}, {"Prop", 1, {1, 2, 3}, {}, 0}},
                       {{"Prop", 4, {0.5f, 2}, {}, 0}, {"Prop", 2, {0.25f}, {}, 0}}};
    m.skeletonCollisionMesh = "Body";
    m.skeletonCollisionBones = {{"Hand", 3, {}, StoredTriangles(), 0x48414E44}};
    ZmfOccluderLayout occ;
    // One triangle: nine floats make three corners, and the edges join 0 to 1, 1 to 2 and 2 to 0.
    occ.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    occ.edges = {0, 1, 0, 0, 1, 2, 0, 0, 2, 0, 0, 0};
    occ.cornerVertices = {0, 1, 2};
    occ.cornerEdges = {0, 1, 2};
    occ.polygons = {{3, 0, {0, 0, 1}}};
    m.occluders = {occ};
    m.shadowVolumes = {{0, SmallMeshVolume()}};
    m.bsp = true;
    // The text "gold" is searched for later to show that the strings of the document are not
    // reversed.
    m.script = SkinsDocument({{"stone", "metal"}, {"gold"}});
    return m;
}

TEST(ConsoleConvert, ConvertingTwiceGivesTheSourceBackForEveryFileKind)
{
    std::vector<SkeletonBoneLayout> bones(2);
    bones[0].name = "Root";
    bones[0].posKeys = {0, 1, 2, 3, 1, 4, 5, 6};
    bones[1].name = "Hand";
    bones[1].parent = 0;
    bones[1].rotKeys = {0, 0, 0, 0, 1};
    TrackLayout scale = LinearVectorTrack({{0, 1, 1, 1}, {2, 2, 2, 2}});
    TrackLayout flt;
    flt.cls = 3;
    flt.kind = 1;
    flt.keys = {{0, 0, {}, {1, 0}}, {1, 0, {}, {2, 0}}};
    // The member pointer lets one loop drive all three conversions, which share a signature.
    const struct {
        const char* what;
        std::vector<uint8_t> source;
        bool (ZmfEndianConverter::*convert)(const std::vector<uint8_t>&, std::vector<uint8_t>&, bool, const char*);
    } cases[] = {
        {"model", WriteZmf(FullModel()), &ZmfEndianConverter::ConvertModelBytes},
        {"model without script", [] { auto m = FullModel(); m.script.reset(); return WriteZmf(m); }(),
         &ZmfEndianConverter::ConvertModelBytes},
        {"skeleton", WriteSkeletonFile(bones, true), &ZmfEndianConverter::ConvertSkeletonBytes},
        {"empty skeleton", WriteSkeletonFile({}, false), &ZmfEndianConverter::ConvertSkeletonBytes},
        {"animation", WriteAnimationFile({{"ASCL", scale}, {"APOS", flt}}), &ZmfEndianConverter::ConvertAnimationBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZmfEndianConverter conv;
        std::vector<uint8_t> console, back;
        ASSERT_TRUE((conv.*c.convert)(c.source, console, true, c.what));
        ASSERT_EQ(console.size(), c.source.size());
        // Without this a converter that merely copied its input would pass the comparison at the
        // end.
        EXPECT_NE(console, c.source);
        // The first chunk's id and size come out reversed.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(console[size_t(i)], c.source[size_t(3 - i)]);
        EXPECT_EQ(Le32(console, 4), __builtin_bswap32(Le32(c.source, 4)));
        // The same converter object does the way back, so nothing left from the first run may
        // disturb the second.
        ASSERT_TRUE((conv.*c.convert)(console, back, false, c.what));
        EXPECT_EQ(back, c.source);
    }
}

TEST(ConsoleConvert, SingleBytesAndByteBlocksStayAndSizesAreReversed)
{
    const std::vector<uint8_t> src = WriteZmf(FullModel());
    std::vector<uint8_t> dst;
    ZmfEndianConverter conv;
    ASSERT_TRUE(conv.ConvertModelBytes(src, dst, true));
    // The shader names are copied as they are; the chunk's id and size are reversed.
    const size_t shdr = Find(src, "SHDR");
    ASSERT_NE(shdr, std::string::npos);
    // Finding the reversed id at the same offset shows that nothing before it grew or shrank.
    EXPECT_EQ(Find(dst, "RDHS"), shdr);
    const uint32_t size = Le32(src, shdr + 4);
    EXPECT_EQ(Le32(dst, shdr + 4), __builtin_bswap32(size));
    // The size does not include the eight bytes of id and size, so the names take up the bytes
    // from shdr + 8 to shdr + 8 + size.
    EXPECT_TRUE(std::equal(src.begin() + long(shdr + 8), src.begin() + long(shdr + 8 + size), dst.begin() + long(shdr + 8)));
    // A node type word reads "HSEM" in the copy; node names and the skeleton name are unchanged.
    EXPECT_NE(Find(dst, "HSEM"), std::string::npos);
    EXPECT_EQ(Find(dst, "models\\body.skl"), Find(src, "models\\body.skl"));
    // The first box track's class and kind bytes, then its key count reversed.
    const size_t bbam = Find(src, "BBAM") + 8;
    // Class and kind are single bytes and stay in place. The key count is a 16-bit 2, stored as 02
    // 00 in the source and as 00 02 in the copy.
    EXPECT_EQ(dst[bbam], 1);
    EXPECT_EQ(dst[bbam + 1], 2);
    EXPECT_EQ(dst[bbam + 2], 0);
    EXPECT_EQ(dst[bbam + 3], 2);
    // The document's version word 0x200 and its texts.
    const size_t doc = Find(src, "ZTVS");
    EXPECT_EQ(Find(dst, "SVTZ"), doc);
    const size_t gold = Find(src, "gold");
    EXPECT_EQ(Find(dst, "gold"), gold);
    // Deep structures are walked too: the last word of each of these chunks comes out reversed.
    for (const char* id : {"CTRE", "CMID", "BSPT", "SVOL", "OCLR", "BNPL"}) {
        SCOPED_TRACE(id);
        const size_t at = Find(src, id);
        ASSERT_NE(at, std::string::npos);
        // For a chunk at 100 with a size of 20 the data runs from 108 to 127, and the last word is
        // at 124. That word is right only if the walk kept in step through the whole chunk.
        const size_t last = at + 8 + Le32(src, at + 4) - 4;
        if (std::string_view(id) == "CMID")
            EXPECT_EQ(Le32(dst, at + 8), __builtin_bswap32(Le32(src, at + 8)));  // the length or count
        else
            EXPECT_EQ(Le32(dst, last), __builtin_bswap32(Le32(src, last)));
    }
    const size_t cmat = Find(src, "CMAT") + 8;  // u16 length
    // A 16-bit length swaps its two bytes with each other; treating it as part of a 32-bit word
    // would move them elsewhere.
    EXPECT_EQ(dst[cmat], src[cmat + 1]);
    EXPECT_EQ(dst[cmat + 1], src[cmat]);
}

TEST(ConsoleConvert, RefusesWhatItCannotWalk)
{
    // Starts each case from a new full model, so the one change made to it is the only reason for
    // a refusal.
    auto variant = [](auto change) {
        ZmfModelLayout m = FullModel();
        change(m);
        return WriteZmf(m);
    };
    std::vector<uint8_t> truncated = WriteZmf(FullModel());
    truncated.resize(truncated.size() / 2);
    // A null message means that only the refusal is checked and not what is reported, as for the
    // file cut in half.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"version 202", variant([](ZmfModelLayout& m) { m.version = 202; }), "WARNING: Unsupported zmf (x) version (202)"},
        {"unknown top chunk", variant([](ZmfModelLayout& m) { m.extraTop = {{"XTRA", {1, 2, 3, 4}}}; }),
         "WARNING: Unknown convertor zmfchunk"},
        {"unknown node type", variant([](ZmfModelLayout& m) { m.nodes[2].type = "NODE"; }), "WARNING: Unknown node type"},
        {"bad track class", variant([](ZmfModelLayout& m) { m.boxAnim->first.cls = 4; }),
         "WARNING: Unknown animation track classID(4)"},
        {"helper child", variant([](ZmfModelLayout& m) { m.nodes[2].extra = {{"XTRA", {}}}; }),
         "WARNING: Unknown helper chunk type"},
        {"script after the root", variant([](ZmfModelLayout& m) { m.script = std::string(16, '\x7f'); }),
         "WARNING: Unknown vscript version"},
        {"half a file", truncated, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Collected anew for each case, so a warning from an earlier case cannot satisfy this one.
        ScopedCollect log;
        ZmfEndianConverter conv;
        std::vector<uint8_t> out;
        EXPECT_FALSE(conv.ConvertModelBytes(c.bytes, out, true, "x"));
        EXPECT_TRUE(out.empty());
        if (c.message) {
            EXPECT_TRUE(log.Saw(c.message));
        }
    }
}

TEST(ConsoleConvert, UnknownMeshChildrenAreKeptInStep)
{
    ZmfModelLayout m = FullModel();
    // Five bytes are no whole number of words, so the block can only pass as single bytes. An
    // unknown chunk below a mesh brings a warning and is carried along, while one at the top level
    // or below a helper makes the conversion fail.
    m.nodes[0].extra = {{"BINL", {9, 8, 7, 6, 5}}};
    const std::vector<uint8_t> src = WriteZmf(m);
    ScopedCollect log;
    ZmfEndianConverter conv;
    std::vector<uint8_t> dst, back;
    ASSERT_TRUE(conv.ConvertModelBytes(src, dst, true));
    EXPECT_TRUE(log.Saw("WARNING: Unknown mesh chunk"));
    const size_t binl = Find(src, "BINL");
    EXPECT_TRUE(std::equal(src.begin() + long(binl + 8), src.begin() + long(binl + 13), dst.begin() + long(binl + 8)));
    ASSERT_TRUE(conv.ConvertModelBytes(dst, back, false));
    // Getting the source back shows that the chunks after the unknown one were still converted at
    // their proper places.
    EXPECT_EQ(back, src);
}

TEST(ConsoleConvert, EveryCutOfTheFilesFailsCleanly)
{
    using Convert = bool (ZmfEndianConverter::*)(const std::vector<uint8_t>&, std::vector<uint8_t>&, bool, const char*);
    const Convert kinds[] = {&ZmfEndianConverter::ConvertModelBytes, &ZmfEndianConverter::ConvertSkeletonBytes,
                             &ZmfEndianConverter::ConvertAnimationBytes};
    const std::vector<uint8_t> files[] = {WriteZmf(FullModel()), WriteSkeletonFile({{"Root", {}, {}, -1, {0, 1, 2, 3}, {}}}, false),
                                          WriteAnimationFile({{"APOS", LinearVectorTrack({{0, 1, 2, 3}})}})};
    // A model cut behind its root chunk is whole without its trailing script (up to 8 stray bytes are ignored).
    const size_t modelRoot = 8 + Le32(files[0], 4);
    // The script must be longer than the eight ignored bytes, or the cuts would never get past the
    // lengths that are still accepted.
    ASSERT_LT(modelRoot + 8, files[0].size());
    // A single marker byte: an output that still has size 1 after a refusal was neither cleared
    // nor partly filled.
    const std::vector<uint8_t> untouched = {0xEE};
    ScopedCollect log;
    for (size_t f = 0; f < std::size(files); ++f) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t>& file = files[f];
        // Each file is given to all three conversions, so a file of the wrong kind must be refused
        // as reliably as a damaged one.
        for (size_t k = 0; k < std::size(kinds); ++k) {
            std::vector<uint8_t> out = untouched;
            ZmfEndianConverter conv;
            EXPECT_EQ((conv.*kinds[k])(file, out, true, "whole"), k == f);  // only its own kind reads it
            EXPECT_EQ(out.size(), k == f ? file.size() : 1u);
        }
        // Runs from the empty file to one byte short of the full length, so that a cut falls
        // inside every field.
        for (size_t n = 0; n < file.size(); ++n) {
            SCOPED_TRACE(n);
            const std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
            // Nine lengths pass, from modelRoot to modelRoot + 8. The comparison with modelRoot
            // comes first because the unsigned subtraction would wrap for shorter cuts.
            const bool whole = f == 0 && n >= modelRoot && n - modelRoot <= 8;
            for (size_t k = 0; k < std::size(kinds); ++k) {
                std::vector<uint8_t> out = untouched;
                ZmfEndianConverter conv;
                const bool ok = (conv.*kinds[k])(cut, out, true, "cut");
                // ASSERT stops at the first wrong cut; otherwise one mistake could be reported for
                // thousands of lengths.
                ASSERT_EQ(ok, whole && k == f);
                // An accepted cut gives back all n bytes, so the ignored stray bytes still count
                // in the length of the output.
                EXPECT_EQ(out.size(), ok ? n : 1u);  // a refused cut writes nothing
            }
        }
    }
}

TEST(ConsoleConvert, FilesGetTheConsoleNameAndFailuresWriteNothing)
{
    // The file system is shared by the whole process, and another test may have started it
    // already.
    if (!VFS_IsInit())
        VFS_Init();
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "zmf_console";
    // Files from an earlier run that was broken off would make the check that no output exists
    // fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string model = (dir / "crate.zmf").string(), skeleton = (dir / "crate.skl").string();
    ASSERT_TRUE(WriteFileBytes(model, WriteZmf(FullModel())));
    // Eight bytes that form a complete chunk header with a size of 0 but with an id that no
    // skeleton starts with, so the refusal comes from the id and not from missing data.
    ASSERT_TRUE(WriteFileBytes(skeleton, {'S', 'K', 'E', 'X', 0, 0, 0, 0}));
    ZmfEndianConverter conv;
    // With no target given, the name is the source path with ".xbox" added; the conversion back
    // below names its target itself.
    ASSERT_TRUE(conv.ConvertModel(model.c_str(), nullptr, true));
    EXPECT_EQ(conv.GetTargetPath(), model + ".xbox");
    EXPECT_EQ(ReadFileData(model + ".xbox").size(), ReadFileData(model).size());
    const std::string back = (dir / "back.zmf").string();
    ASSERT_TRUE(conv.ConvertModel((model + ".xbox").c_str(), back.c_str(), false));
    EXPECT_EQ(ReadFileData(back), ReadFileData(model));

    ScopedCollect log;
    EXPECT_FALSE(conv.ConvertSkeleton(skeleton.c_str(), nullptr, true));
    EXPECT_TRUE(log.Saw("WARNING: File is not skeleton file <" + skeleton + ">"));
    EXPECT_FALSE(std::filesystem::exists(skeleton + ".xbox"));
    // A source that cannot be read is also answered with false.
    EXPECT_FALSE(conv.ConvertAnimation((dir / "missing.zaf").string().c_str(), nullptr, true));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Zint::Test
