// The sample game folder, made with the project's own VScript writer and archive builder.
#include "SampleGame.h"

#include "Arkive/Arkive.h"
#include "Kernel/VScriptSave.h"

#include <string>
#include <utility>
#include <vector>

namespace Zint {

namespace {

// Aliases and folders (relative to the game folder) of the engine configuration.
const std::pair<const char*, const char*> kLocations[] = {
    {"textures", "Textures\\"}, {"shaders", "Shaders\\"}, {"models", "Models\\"},
    {"sounds", "Sounds\\"},     {"scripts", "Scripts\\"},
    // Shader sources named by kind ("vs:Default.vsh", "ps:...") sit with the effects.
    {"vs", "Shaders\\"},         {"ps", "Shaders\\"},
};

std::string SurfacesFile()
{
    VScriptSave root;
    root.InitRoot();
    for (const char* name : {"default", "stone", "metal", "wood"}) {
        VScriptSave* surface = root.AddBlock("Surface", name);
        surface->AddKey("friction")->AddFloat(name[0] == 'm' ? 0.4f : 0.8f);
        surface->AddKey("sound")->AddString((std::string("sounds:Steps\\") + name + ".wav").c_str());
    }
    return root.ToBytes();
}

// The static physics script: two templates and two materials.
std::string PhysicsFile()
{
    VScriptSave root;
    root.InitRoot();
    VScriptSave* templates = root.AddBlock("Templates");
    templates->AddBlock("Template", "crate")->AddKey("editor")->AddString("RigidBody");
    templates->AddBlock("Template", "static");
    VScriptSave* materials = root.AddBlock("Materials");
    VScriptSave* wood = materials->AddBlock("Material", "wood");
    wood->AddKey("density")->AddFloat(0.6f);
    wood->AddKey("editor")->AddString("RigidBody");
    materials->AddBlock("Material", "stone")->AddKey("density")->AddFloat(2.5f);
    return root.ToBytes();
}

// The AI anchor types and the fire-point classes.
std::string AnchorsFile()
{
    VScriptSave root;
    root.InitRoot();
    root.AddBlock("Anchor", "Sit:SIT1")->AddKey("Description")->AddString("Sit down");
    root.AddBlock("Anchor", "Guard:GRD1")->AddKey("Description")->AddString("Stand guard");
    root.AddBlock("FirePoint", "Cover:COVR");
    return root.ToBytes();
}

} // namespace

bool WriteSampleGame(const std::string& dir, std::string& error)
{
    std::string base = dir;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';

    VScriptSave engine;
    engine.InitRoot();
    VScriptSave* locations = engine.AddBlock("Locations");
    for (const auto& [alias, folder] : kLocations) {
        VScriptSaveKey* key = locations->AddKey("location");
        key->AddString(alias);
        key->AddString(folder);
    }
    VScriptSave* game = engine.AddBlock("Game");
    game->AddKey("name")->AddString("Quorin 2 sample");
    game->AddKey("start_level")->AddString("Levels\\sample.qlp");
    if (!engine.Save((base + "engine.zintvs").c_str())) {
        error = "cannot write " + base + "engine.zintvs";
        return false;
    }

    const std::string archivePath = base + "data.vfs";
    // The flat normal map the terrain binds for layers without one: 16 x 16 of (127, 127, 255).
    std::string normalMap;
    {
        const auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                normalMap.push_back(char(v >> (8 * i)));
        };
        const uint32_t pixels = 16 * 16 * 3;
        normalMap += "BM";
        u32(54 + pixels);
        u32(0);
        u32(54);
        u32(40);
        u32(16);
        u32(16);
        u32(1 | (24u << 16));   // one plane, 24 bits
        u32(0);
        u32(pixels);
        u32(2835);
        u32(2835);
        u32(0);
        u32(0);
        for (uint32_t i = 0; i < 16 * 16; ++i)
            normalMap += std::string{char(0xFF), char(0x7F), char(0x7F)};   // blue, green, red
    }
    const std::string readme = "Textures of the sample game live here.\r\n";
    const std::vector<std::pair<const char*, std::string>> entries = {
        {"Scripts\\Surfaces.zintvs", SurfacesFile()},
        {"Scripts\\Physics.zintvs", PhysicsFile()},
        {"Scripts\\anchors.zintvs", AnchorsFile()},
        {"Textures\\readme.txt", readme},
        {"Textures\\defaultnormalmap.bmp", normalMap},
    };
    IResourceFile archive;
    if (!archive.CreateResource(archivePath.c_str())) {
        error = "cannot create " + archivePath;
        return false;
    }
    archive.SetDescription("Quorin 2 sample game data");
    for (const auto& [name, bytes] : entries) {
        if (!archive.CreateFile(name, bytes.data(), uint32_t(bytes.size()))) {
            error = std::string("cannot add ") + name + " to " + archivePath;
            return false;
        }
    }
    archive.CloseResource();
    // Read it back: the archive must open and hold every entry.
    IResourceFile check;
    if (!check.OpenResource(archivePath.c_str(), VFSR_OPEN_READONLY)) {
        error = "cannot reopen " + archivePath;
        return false;
    }
    for (const auto& [name, bytes] : entries) {
        if (check.GetFileLength(name) != bytes.size()) {
            error = std::string("entry ") + name + " did not survive in " + archivePath;
            return false;
        }
    }
    return true;
}

} // namespace Zint
