// Writes the seeds of the editor's file, folder, command file, script, sound and model configuration
// targets with the project's own writers (and files of the sample game and the editor folder):
// make_fuzz_seeds <source root>. Each seed is the reader's pick byte and the file it reads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Arkive/Arkive.h"
#include "Audio/tests/OggEncode.h"
#include "Kernel/Script.h"
#include "Platform/consolekit/WaveFile.h"
#include "Platform/consolekit/XwmaEncoder.h"
#include "Platform/win32/Profile.h"
#include "Animation/Skeleton.h"
#include "Animation/AnimationTrack.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/LevelFiles.h"
#include "World/Objects/EquipmentPacks.h"
#include "World/Objects/TemplateParams.h"
#include "World/Render/CinematicCamera.h"
#include "World/World.h"
#include "World/RenderView.h"

using namespace Zint;
namespace fs = std::filesystem;

namespace {

using SeedBytes = std::vector<uint8_t>;

// Source tree and scratch folder, both set by main before any seed is made; the helpers below
// build their paths from them.
fs::path g_root;
fs::path g_scratch;

// A file that cannot be opened gives an empty vector, not an error.
SeedBytes SeedRead(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return SeedBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SeedBytes SeedText(const std::string& text) { return SeedBytes(text.begin(), text.end()); }

// Writes one seed to fuzz/<folder>/seeds/<target>/<name>, replacing an earlier one. A pick of 0 or
// more goes out as the first byte, which the target reads as its choice of reader; -1 leaves it
// out, for seeds that are the bare file.
void SeedWrite(const char* folder, const char* target, const char* name, int pick, const SeedBytes& bytes)
{
    const fs::path dir = g_root / "fuzz" / folder / "seeds" / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    if (pick >= 0)
        out.put(char(pick));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a writer that takes a path wrote.
template <typename Write>
SeedBytes SeedFromPath(const char* name, Write write)
{
    // The writer must have closed the file by the time it returns, because it is read back by path
    // right after. Removing it lets the next writer using this name start without old contents.
    const fs::path path = g_scratch / name;
    write(path.string().c_str());
    SeedBytes bytes = SeedRead(path);
    fs::remove(path);
    return bytes;
}

// As SeedFromPath, for writers that take an open FILE. The writer must leave the position at the
// end of what it wrote, because that position is taken as the size.
template <typename Write>
SeedBytes SeedFromFile(Write write)
{
    FILE* f = std::tmpfile();
    write(f);
    SeedBytes bytes(size_t(std::ftell(f)));
    std::rewind(f);
    // A short read gives an empty seed rather than one padded with zeros.
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        bytes.clear();
    std::fclose(f);
    return bytes;
}

SeedBytes SeedScript(const Script& doc) { const std::string b = doc.ToBytes(true); return SeedBytes(b.begin(), b.end()); }

// A packed folder entry (Fuzz::UnpackFolder).
void SeedPack(SeedBytes& out, const std::string& name, const SeedBytes& bytes)
{
    // The name must fit in 255 bytes and the contents in 65535, since one and two bytes hold their
    // lengths. Contents of 300 bytes are stored as 0x2C, 0x01.
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(uint8_t(bytes.size()));
    out.push_back(uint8_t(bytes.size() >> 8));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void SeedU32(SeedBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void SeedF32(SeedBytes& b, float f)
{
    uint32_t v;
    // Copies the bit pattern without converting the value: 1.0f becomes 0x3F800000 and is appended
    // as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    SeedU32(b, v);
}

// Puts a camera file together by hand: tag, a zero word, version, one byte, eleven floats, then
// the tracks. The order is the file format, so nothing here can be moved or left out on its own.
SeedBytes SeedCameraFile()
{
    SeedBytes b;
    SeedU32(b, kCameraFileTag);
    SeedU32(b, 0);
    SeedU32(b, kCameraFileVersion256);
    b.push_back(1);
    for (float f : {1.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        SeedF32(b, f);
    AnimationTrack track;
    track.SetType(ANIMATION_TRACK_VECTOR);
    // The one key object is added twice; between the two calls only its time and vector change, so
    // the track moves 10 along x by time 1.
    AnimationKey k = AnimationKey::Zero();
    track.AddKey(k);
    k.time = 1.0f;
    k.vector = Vector3(10, 0, 0);
    track.AddKey(k);
    // Each track takes one byte, and the keys follow only where it is 1. Here that is the position
    // track alone; the others are a single 0.
    for (int t = 0; t < TRACK_COUNT; ++t) {
        b.push_back(t == TRACK_POSITION ? 1 : 0);
        if (t == TRACK_POSITION)
            track.WriteKeys(b);
    }
    return b;
}

// The picks are the case numbers of the switch in EditorFilesFuzz.cpp, which takes the first byte
// modulo 14. Picks 0 to 13 all appear, so each reader has a seed to start from; renumbering a case
// there means changing its pick here.
void EditorFileSeeds()
{
    const fs::path game = g_root / "samples" / "game";
    auto put = [](const char* name, int pick, const SeedBytes& bytes) { SeedWrite("editor-files", "fuzz_editor_files", name, pick, bytes); };
    World world;
    world.GetActiveView()->GetCamera()->SetPosition(Vector3(1, 2, 3));
    put("position", 0, SeedFromPath("p.pos", [&](const char* p) { WritePositionFile(world, p); }));
    put("camera", 1, SeedCameraFile());
    // The profile goes out of scope when the lambda returns, before SeedFromPath reads the file.
    // The ConVars section is there for the target's ConVar::LoadAll step.
    put("profile", 2, SeedFromPath("p.ini", [](const char* p) {
        Profile profile;
        profile.Open(p);
        profile.WriteString("ConVars", "r_gamma", "1.2");
        profile.WriteString("ConVars", "e_multisample", "2");
        profile.WriteString("ConVars", "g_gamedir", "game\\");
        profile.WriteString("Recent File List", "File1", "level.qlp");
    }));
    EquipmentPacks packs;
    EquipmentPack pack;
    pack.handgun = "Rifle";
    pack.handgunAmmo = 90;
    pack.pistol = "Pistol";
    pack.pistolAmmo = 24;
    pack.pouchSlots[0] = "Grenade";
    pack.backpack = "Pack";
    pack.backpackItems.push_back(String("Medkit"));
    packs.Add("Soldier", pack);
    put("equipment_file", 3, SeedFromPath("e.zintvs", [&](const char* p) { packs.SaveToFile(p); }));
    put("equipment_record", 4, SeedFromFile([&](FILE* f) { packs.Write(f); }));
    TemplateParams params;
    // One declaration per type. The float is named Speed and the other two Animation Name; only
    // the text selection gets the text walk|run, its choices parted by a bar.
    for (int type : {ITemplateManager::T_FLOAT, ITemplateManager::T_STRING, ITemplateManager::T_TEXTSELECT}) {
        ITemplateManager::Declaration d;
        d.Decl = type;
        d.name = type == ITemplateManager::T_FLOAT ? "Speed" : "Animation Name";
        d.text = type == ITemplateManager::T_TEXTSELECT ? "walk|run" : "idle";
        d.range[1] = 100;
        params.m_Params.push_back(d);
    }
    put("template_params", 5, SeedFromFile([&](FILE* f) { params.Write(f); }));
    put("jobs", 6, SeedRead(game / "Scripts" / "AIJob.zintvs"));
    // The same sound file seeds two readers: pick 7 loads it as the effect tree, pick 8 as the
    // presets.
    put("sound_effects", 7, SeedRead(game / "Sounds" / "basesoundsfx.zintvs"));
    put("sound_presets", 8, SeedRead(game / "Sounds" / "basesoundsfx.zintvs"));
    put("templates_actors", 9, SeedRead(game / "Scripts" / "Templates" / "Actors.zintvs"));
    put("templates_weapons", 9, SeedRead(game / "Scripts" / "Templates" / "Weapons.zintvs"));
    // Mixes blanks, CRLF and a bare LF between the names, so the seed covers each separator.
    put("animation_list", 10, SeedText("idle walk\r\nrun fire_pistol\n"));
    Script surfaces;
    // Every Script built here gets its root before its first block is added.
    surfaces.InitRoot();
    for (const char* id : {"Stone", "Wood", "Metal"})
        surfaces.AddBlock("SurfaceMaterial", id)->AddStringKey("sound", id);
    put("surfaces", 11, SeedScript(surfaces));
    std::vector<PhysicsRecord> records(2);
    records[0].model = "Props\\crate";
    records[0].material = 2;
    records[1].model = "Props\\barrel";
    records[1].shape = 1;
    put("brush_physics", 12, SeedFromPath("b.zintvs", [&](const char* p) { PhysicsDatabase::Save(records, p); }));
    Script anchors;
    anchors.InitRoot();
    // AddBlock returns the new block, so keys and nested blocks such as Editor are added through
    // that pointer while anchors is still being built.
    Script* point = anchors.AddBlock("FirePoint", "Stand:1");
    point->AddBoolKey("Pistol", true);
    point->AddFloatKey("DirectionDifferent", 45.0f);
    Script* editor = point->AddBlock("Editor");
    editor->AddBoolKey("GenerateFirePoint", true);
    editor->AddStringKey("ActorModel", "Actors\\soldier");
    editor->AddVectorKey("GeneratorOffset", Vector3(0, 1, 0));
    anchors.AddBlock("FirePoint", "Crouch:2")->AddBoolKey("MachineGun", true);
    put("fire_points", 13, SeedScript(anchors));
}

SeedBytes SeedSkeleton(const Skeleton& skeleton)
{
    return SeedFromPath("s.skl", [&](const char* p) { skeleton.Save(p); });
}

// The picks match the switch in EditorFoldersFuzz.cpp, which takes the first byte modulo 4. What
// follows is a packed folder, and for the two animation commands two names come before it.
void EditorFolderSeeds()
{
    auto put = [](const char* name, int pick, const SeedBytes& bytes) { SeedWrite("editor-files", "fuzz_editor_folders", name, pick, bytes); };
    const SeedBytes model = SeedRead(g_root / "editor" / "EditorModels" / "Helper.zmf");
    SeedBytes prefabs;
    // The entries cover different cases: a nested folder, an upper-case extension, a file that is
    // no model, a folder with only a readme and a model at the top level. The target aborts if a
    // folder below the root ends up with nothing in it.
    SeedPack(prefabs, "Props/crate.zmf", {});
    SeedPack(prefabs, "Props/Small/barrel.ZMF", {});
    SeedPack(prefabs, "Props/notes.txt", SeedText("not a model"));
    SeedPack(prefabs, "Empty/readme", {});
    SeedPack(prefabs, "door.zmf", {});
    put("prefabs", 0, prefabs);

    // Two skeletons of the same bones, the second with a position curve; the info file and a remove list.
    Skeleton base, walk;
    // Both skeletons get the same two bones: root has no parent (-1) and arm hangs from bone 0.
    // Room for the bones is allocated before they are set.
    for (Skeleton* s : {&base, &walk}) {
        s->AllocateBones(2);
        s->SetBone(0, "root", -1, Vector3(0, 0, 0), Quaternion(0, 0, 0, 1));
        s->SetBone(1, "arm", 0, Vector3(0, 1, 0), Quaternion(0, 0, 0, 1));
    }
    Script info;
    info.InitRoot();
    Script* anim = info.AddBlock("animation", "walk");
    anim->AddIntKey("StartFrame", 0);
    anim->AddIntKey("EndFrame", 10);
    Script remove;
    remove.InitRoot();
    remove.AddBlock("animation", "walk");
    SeedBytes anims;
    // The target takes these two names off the front, base first, before it unpacks the rest. Each
    // is a length byte and the text: 8 and base.skl, then 13 and remove.zintvs. They must match
    // names packed below, or the commands would be pointed at files that are not in the folder.
    const std::string baseName = "base.skl", removeName = "remove.zintvs";
    anims.push_back(uint8_t(baseName.size()));
    anims.insert(anims.end(), baseName.begin(), baseName.end());
    anims.push_back(uint8_t(removeName.size()));
    anims.insert(anims.end(), removeName.begin(), removeName.end());
    SeedPack(anims, "base.skl", SeedSkeleton(base));
    SeedPack(anims, "walk.skl", SeedSkeleton(walk));
    SeedPack(anims, "anims_info.zintvs", SeedScript(info));
    SeedPack(anims, "remove.zintvs", SeedScript(remove));
    // Both commands can share these bytes because the target reads the two names and the folder
    // the same way for picks 1 and 2.
    put("optimize_anim", 1, anims);
    put("remove_anim", 2, anims);

    Script skins;
    skins.InitRoot();
    Script* skin = skins.AddBlock("skin", "Helper");
    skin->AddStringKey("shader", "Default");
    skin->AddStringKey("texture", "Textures\\helper.dds");
    SeedBytes merge;
    SeedPack(merge, "Helper.zmf", model);
    // The side file is named after the model with .skins added. The target moves names with that
    // ending to the output folder before it runs the command.
    SeedPack(merge, "Helper.zmf.skins", SeedScript(skins));
    put("merge_models", 3, merge);
}

// Seeds for targets in other folders. The command file and sound targets get a pick byte; the
// script and model configuration ones pass -1, so their seed is the plain text.
void OtherSeeds()
{
    const fs::path game = g_root / "samples" / "game";
    // Covers both comment marks, an indented line, a quoted argument, hex, decimal and boolean
    // words, and one file named in two ways (main.cfg and ./main.cfg).
    SeedWrite("kernel-base", "fuzz_command_file", "lines", 0,
              SeedText("// settings\r\nsetv r_fog 1\r\n  getv r_fog\r\n; a note\r\necho \"two words\" 0x1F 2.5 true\r\n"
                       "parsefile main.cfg\r\nparsefile ./main.cfg\r\n"));
    SeedBytes chain;
    // main.cfg names second.cfg twice, and second.cfg names main.cfg again, so the two files form
    // a loop as well as a repeat.
    SeedPack(chain, "main.cfg", SeedText("setv a 1\r\nparsefile second.cfg\r\nparsefile second.cfg\r\n"));
    SeedPack(chain, "second.cfg", SeedText("getv a\r\nparsefile main.cfg\r\n"));
    SeedWrite("kernel-base", "fuzz_command_file", "chain", 1, chain);

    SeedWrite("lua", "fuzz_script_file", "vectors", -1,
              SeedText("local v = vector(1, 2, 3)\nlocal w = add(v, mul(v, 2))\nprint(length(w), dot(v, w))\n"
                       "local t = {}\nfor i = 1, 10 do t[i] = strsub(\"abcdef\", 1, i) end\nprint(table.getn(t))\n"));
    // This loop has no end of its own; whatever runs the script has to cut it off.
    SeedWrite("lua", "fuzz_script_file", "runaway", -1, SeedText("local n = 0\nwhile true do n = n + 1 end\n"));
    // The text holds no b, so the lazy pattern runs to the end from every start position: about
    // 2000 * 2001 / 2, or two million steps, before find gives nil. The error call then ends the
    // script.
    SeedWrite("lua", "fuzz_script_file", "patterns", -1,
              SeedText("print(string.find(string.rep(\"a\", 2000), \".-b\"))\nerror(\"stop\")\n"));
    SeedWrite("lua", "fuzz_script_file", "vscript", -1,
              SeedText("local t = load_vscript(\"game:engine.zintvs\")\nif t then print(t) end\nthrow(\"done\")\n"));

    const SeedBytes wav = SeedRead(game / "Sounds" / "Steps" / "wood.wav");
    SeedWrite("sound-files", "fuzz_sound_files", "wav", 0, wav);
    // Interleaved stereo: 1600 values are 800 frames, a tenth of a second at 8000 Hz.
    std::vector<int16_t> pcm(2 * 800);
    // A sawtooth from -1000 to 999: i = 0 gives -1000 and i = 28 gives 1036 - 1000 = 36. The
    // subtraction is unsigned and wraps below zero; the cast to int16_t brings the negative value
    // back.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t((i * 37) % 2000 - 1000);
    bool ok = false;
    const std::string ogg = Test::EncodeOggVorbis(pcm, 2, 8000, 0.1f, ok);
    SeedWrite("sound-files", "fuzz_sound_files", "ogg", 1, SeedBytes(ogg.begin(), ogg.end()));
    // The same wave bytes as the seed for pick 0, given to a second reader.
    SeedWrite("sound-files", "fuzz_sound_files", "riff", 2, wav);
    const SeedBytes ncf = ConsoleKit::MakePcmWave(pcm.data(), 400, 2, 8000);
    SeedWrite("sound-files", "fuzz_sound_files", "ncf", 3, ncf);
    ConsoleKit::XwmaStream stream;
    std::string why;
    // If encoding fails, only this seed is left out: the reason is printed and the remaining seeds
    // are still written.
    if (ConsoleKit::EncodeXwma(pcm.data(), 800, 2, 8000, ConsoleKit::kXwmaDefaultBitRate, stream, &why))
        SeedWrite("sound-files", "fuzz_sound_files", "xwma", 4, ConsoleKit::MakeXwmaFile(stream));
    else
        std::fprintf(stderr, "no xwma seed: %s\n", why.c_str());

    Script config;
    config.InitRoot();
    Script* surfaces = config.AddBlock("collision")->AddBlock("surfaces");
    // Two keys of the same name in one block, so the seed shows a repeated key as a list.
    for (const char* s : {"Gravel", "Mud"})
        surfaces->AddStringKey("name", s);
    Script* fx = config.AddBlock("shaderfx");
    // The values of a key are told apart by order, so they are added in sequence: an integer, then
    // a string. The color key below goes on with four floats.
    ScriptKey* k = fx->AddBlock("Shader", "Default")->AddKey("texture");
    k->AddValue(T_INT)->intValue = 0;
    k->AddValue(T_STRING)->text = "diffuseTexture#max:DiffuseMap";
    Script* bumped = fx->AddBlock("Shader", "Bumped");
    ScriptKey* color = bumped->AddKey("color");
    color->AddValue(T_INT)->intValue = 1;
    color->AddValue(T_STRING)->text = "tint";
    for (float f : {255.0f, 0.0f, 51.0f, 255.0f})
        color->AddValue(T_FLOAT)->floatValue = f;
    SeedWrite("zmf", "fuzz_zmf_config", "config", -1, SeedScript(config));
}

} // namespace

// Sets up the paths and the file system, writes all the seeds, then clears the scratch folder.
// Without a source root it prints the usage and returns 2, having written nothing.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <source root>\n");
        return 2;
    }
    g_root = argv[1];
    g_scratch = fs::temp_directory_path() / "zint_fuzz_seeds";
    fs::create_directories(g_scratch);
    // Comes before the seed functions, in the same order as the editor targets, which start the
    // file system before they call a reader.
    VFS_Init();
    EditorFileSeeds();
    EditorFolderSeeds();
    OtherSeeds();
    fs::remove_all(g_scratch);
    return 0;
}
