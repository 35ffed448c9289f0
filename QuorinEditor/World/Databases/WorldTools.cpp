/*
 * Gives the level tools their shared routines: console commands for the camera, identifier repair,
 * vision map conversion, lightmap texture loading and small tests used by the exporters. The
 * camera commands work on the active view or on the first side-scroller camera of g_WorldSg and
 * report to the console. A vision image travels from pixels to map bytes, then to a TGA in memory
 * and a texture, which the AI areas that use the map rasterize. The bytes and the map's rectangle
 * live in the World's LevelFileData, so loading a map and fitting one area later work from the
 * same rectangle.
 */
#include "World/Databases/WorldTools.h"

#include "World/AI/AIAreaObject.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/LevelFiles.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "MeshSystem/ZmfModelRef.h"
#include "World/Render/CinematicCamera.h"
#include "World/LightmapDesc.h"
#include "World/World.h"
#include "World/WorldConVars.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/IExporter.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/MessageBox.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "math/Box3.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace Zint {

namespace {

constexpr int kMaxPositionName = 251;   // the name and ".pos" fit 256 bytes

// Argument 1 as a word, "_default" without it; false for an unreadable or too long argument.
bool PositionName(ParseArgs& args, std::string& name)
{
    if (args.GetNumArgs() < 2) {
        name = "_default";
        return true;
    }
    char buffer[kMaxPositionName + 1];
    const char* word = args.GetWord(1, buffer, int(sizeof buffer));
    if (!word)
        return false;
    // The word is copied out of the local buffer, which ends with this call.
    name = word;
    return true;
}

void SavePos(ParseArgs& args, OutputDevice* out, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    std::string name;
    if (!PositionName(args, name)) {
        out->Print("Name must be specified");
        return;
    }
    // Checked before the path is built, so without a camera an existing position file is not
    // touched.
    if (!world->GetActiveView() || !world->GetActiveView()->GetCamera()) {
        out->Print("Undefined view");
        return;
    }
    const String path = GetPositionFilePath(name.c_str());
    if (WritePositionFile(*world, path.GetText()))
        out->Printf("Position <%s> saved...", name.c_str());
    else
        out->Printf("Failed to open file <%s>: %s", path.GetText(), LastSaveError().c_str());
}

void RestorePos(ParseArgs& args, OutputDevice* out, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    if (!world->GetActiveView() || !world->GetActiveView()->GetCamera()) {
        out->Print("No camera defined");
        return;
    }
    std::string name;
    if (!PositionName(args, name)) {
        out->Print("Name must be specified");
        return;
    }
    // A missing file, one that is not exactly 12 bytes and a position that is not finite: nothing moves.
    const String path = GetPositionFilePath(name.c_str());
    std::string why;
    if (!ReadPositionFile(*world, path.GetText(), &why)) {
        // The reason starts with kPositionNotOpened when the file could not be opened. That
        // beginning is cut off because the message printed here already says so. Stepping over
        // skip characters is valid only after the comparison has matched, since the text is then
        // at least that long.
        const size_t skip = std::strlen(kPositionNotOpened);
        if (why.compare(0, skip, kPositionNotOpened) == 0)
            out->Printf("Failed to open position <%s>: %s", path.GetText(), why.c_str() + skip);
        else
            out->Printf("Failed to read position <%s>: %s", path.GetText(), why.c_str());
        return;
    }
    RequestWorldRedraw();
}

void SetSideScroller(ParseArgs& args, OutputDevice* out, int)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    // The search stops at the first camera in the World's order that is a side-scroller; further
    // ones keep their values.
    CinematicCamera* scroller = nullptr;
    for (int i = 0; i < world->GetNumCameras() && !scroller; ++i)
        if (auto* c = dynamic_cast<CinematicCamera*>(world->GetCamera(i)); c && c->IsSideScroller())
            scroller = c;
    if (!scroller) {
        out->Print("No sidescroller camera found..");
        return;
    }
    Camera& camera = *scroller->GetCamera();
    // Without a look offset the command changes nothing and prints its usage and the current
    // values. The third value is the distance between the planes, in the same form as the argument
    // takes it, so printed values can be typed back.
    if (args.GetNumArgs() < 2) {
        out->Print("SetSideScroller <look_offset> [near plane] [far plane]");
        out->Printf("Current params: (%f) (%f) (%f)", double(scroller->GetLookOffset()), double(camera.GetNearPlane()),
                    double(camera.GetFarPlane() - camera.GetNearPlane()));
        return;
    }
    const float look = args.GetFloat(1);
    const float nearPlane = args.GetNumArgs() > 2 ? args.GetFloat(2) : camera.GetNearPlane();
    // The third argument is a depth measured from the near plane, not an absolute far plane: near
    // 10 and argument 500 put the far plane at 510. Left out, the old depth is kept, so moving
    // near from 10 to 20 moves far from 510 to 520. It has to be read before SetNearPlane, or the
    // old distance would be lost.
    const float depth = args.GetNumArgs() > 3 ? args.GetFloat(3) : camera.GetFarPlane() - camera.GetNearPlane();
    scroller->SetLookOffset(look);
    if (nearPlane != camera.GetNearPlane())
        camera.SetNearPlane(nearPlane);
    if (nearPlane + depth != camera.GetFarPlane())
        camera.SetFarPlane(nearPlane + depth);
    RequestWorldRedraw();
}

} // namespace

void RegisterWorldPositionCommands()
{
    SetWorldCommandHandler("PL_SavePos", SavePos);
    SetWorldCommandHandler("PL_RestorePos", RestorePos);
    SetWorldCommandHandler("SetSideScroller", SetSideScroller);
}

String GetPositionFilePath(const char* name)
{
    // A null base or name counts as empty text. No separator is put between the two, so the base
    // directory has to end with its own.
    const char* base = GetPathID("editor");
    std::string path = base ? base : "";
    path += name ? name : "";
    path += ".pos";
    return String(path.c_str());
}

int FindDuplicateIdentifiers(const ListClassHead& list)
{
    // The earlier object of each identifier, so that a level of many objects is checked in one pass.
    std::unordered_map<uint32_t, ObjectClass*> seen;
    int changed = 0;
    for (ListClass* node = list.GetHead(); node; node = node->m_next) {
        ObjectClass* x = World::ToObject(node);
        // Objects without an identifier all share kNoIdentifier and would otherwise be taken for
        // duplicates of each other.
        if (x->GetIdentifier() == ObjectClass::kNoIdentifier)
            continue;
        // A new identifier can itself be one already seen, so the lookup is repeated until it is
        // free. Objects further down the list are not known yet: with 5, 5, 6, if the second
        // object is given 6, the third one clashes and is renumbered in its turn. The count goes
        // up with each reassignment.
        for (auto it = seen.find(x->GetIdentifier()); it != seen.end(); it = seen.find(x->GetIdentifier())) {
            LogPrint("Find duplicate object identifier <%d>. Object: <%s> and <%s>", int(x->GetIdentifier()),
                     x->GetName(), it->second->GetName());
            x->ReassignIdentifier();
            ++changed;
        }
        // Tested again because the identifier may have changed in the loop above.
        if (x->GetIdentifier() != ObjectClass::kNoIdentifier)
            seen.emplace(x->GetIdentifier(), x);
    }
    return changed;
}

int CheckSaveIdentifiers(World& world)
{
    int changed = 0;
    // Each list is checked with a table of its own, so an identifier shared by a brush and a tag
    // point is not reported here. A list the World does not have adds nothing.
    for (uint32_t id : {OBJ_CLASSID_BRUSH, OBJ_CLASSID_VISAREA,
                        OBJ_CLASSID_PORTAL, OBJ_CLASSID_TAGPOINT})
        if (const ListClassHead* list = world.GetObjectList(id))
            changed += FindDuplicateIdentifiers(*list);
    return changed;
}

uint8_t VisionGrey(uint8_t byte) { return uint8_t(255 - byte); }

std::vector<uint8_t> MakeVisionImage(const std::vector<uint8_t>& bytes, int n)
{
    // The side must fit the 16-bit width and height fields of the header. The products are taken
    // in size_t, because n * n for the largest side does not fit an int.
    if (n <= 0 || n > 0xFFFF || bytes.size() < size_t(n) * size_t(n))
        return {};
    // An 18-byte header and four bytes per pixel, so a side of 2 gives 34 bytes. Header fields not
    // set below stay zero.
    std::vector<uint8_t> image(18 + size_t(n) * size_t(n) * 4, 0);
    image[2] = 2;   // uncompressed true colour
    // Width and height are stored low byte first: 300 becomes 44, 1.
    image[12] = uint8_t(n & 0xFF);
    image[13] = uint8_t(n >> 8);
    image[14] = uint8_t(n & 0xFF);
    image[15] = uint8_t(n >> 8);
    image[16] = 32;
    image[17] = 0x20;   // top-left origin
    uint8_t* p = image.data() + 18;
    for (size_t i = 0; i < size_t(n) * size_t(n); ++i, p += 4) {
        const uint8_t g = VisionGrey(bytes[i]);
        // With three equal channels their order in the file does not matter, and the smallest
        // channel read back by VisionBytesFromPixels is this grey: byte 200 is written as 55 and
        // returns as 255 - 55 = 200.
        p[0] = p[1] = p[2] = g;
        p[3] = 255;
    }
    return image;
}

Texture2D* MakeVisionTexture(const std::vector<uint8_t>& bytes, int n, const char* outputPath)
{
    const std::vector<uint8_t> image = MakeVisionImage(bytes, n);
    if (image.empty())
        return nullptr;
    // The unique_ptr frees the texture on both failure paths below; release() hands it to the
    // caller at the end.
    auto texture = std::make_unique<Texture2D>();
    if (!texture->LoadFromMemory(image.data(), uint32_t(image.size()), true, false, 0, 1))
        return nullptr;
    // Saved after the load has succeeded, so an image the texture refuses does not replace a file
    // on disk. An empty path means no saving, like null.
    if (outputPath && *outputPath && !SafeSaveBytes(outputPath, image.data(), image.size()))
        return nullptr;
    return texture.release();
}

Texture* LoadTextureWith(const TextureLoader& loader, const char* path)
{
    return loader ? loader(path) : (g_pRenderSg ? g_pRenderSg->LoadTexture(path) : nullptr);
}

Texture2D* LoadVisionMap(World& world, const char* imagePath, const TextureLoader& loader)
{
    Texture* image = imagePath ? LoadTextureWith(loader, imagePath) : nullptr;
    auto* image2d = dynamic_cast<Texture2D*>(image);
    const uint32_t* pixels = image2d ? image2d->GetPixels() : nullptr;
    const size_t count = image2d ? size_t(image2d->m_TextureWidth) * image2d->m_TextureHeight : 0;
    if (!pixels || count == 0) {
        // The image may have loaded and still not be a Texture2D or have no pixels, so its
        // reference is dropped here too.
        if (image)
            image->Release();
        LogPrint("WARNING: Failed to load vision map <%s>", imagePath ? imagePath : "");
        return nullptr;
    }
    // The bytes are taken before FreePixels and Release, which end the use of the pixel pointer.
    std::vector<uint8_t> bytes = VisionBytesFromPixels(pixels, count);
    image2d->FreePixels();
    image->Release();
    // The map is treated as square, its side derived from the pixel count: 256 x 256 = 65536
    // pixels give 256.
    const int side = int(std::sqrt(double(count)));
    // Has to come before the bytes are moved into the level data, since the move takes them out of
    // the local vector.
    Texture2D* texture = MakeVisionTexture(bytes, side);
    LevelFileData& files = world.GetLevelFiles();
    files.m_VisionMap = std::move(bytes);
    files.m_HasVisionMap = true;
    if (!texture)
        return nullptr;
    const Box3 box = GetVisionMapBox(world);
    // Areas that do not use the vision map keep their present shape.
    if (const ListClassHead* list = world.GetObjectList(OBJ_CLASSID_AIAREA))
        for (ListClass* node = list->GetHead(); node; node = node->m_next)
            if (auto* area = dynamic_cast<AIAreaObject*>(World::ToObject(node)); area && area->m_UseVisionMap)
                area->RasterizeVisionMap(box, texture);
    return texture;
}

std::vector<uint8_t> VisionBytesFromPixels(const uint32_t* pixels, size_t count)
{
    std::vector<uint8_t> bytes(pixels ? count : 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint32_t c = pixels[i];
        // Alpha, the top byte, is ignored. For 0xFF80C0FF the channels are 128, 192 and 255, the
        // smallest is 128 and the map byte is 127. A pure blue pixel has a smallest channel of 0
        // and so counts as fully dark.
        const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
        bytes[i] = uint8_t(255 - std::min({r, g, b}));
    }
    return bytes;
}

Box3 GetVisionMapBox(const World& world)
{
    // The cast is there to reach the accessor from a const World; the rectangle is only read.
    const float* r = const_cast<World&>(world).GetLevelFiles().m_VisionMapRect;
    return Box3({r[0], r[1], r[2]}, {r[3], r[4], r[5]});
}

bool FitAreaToVisionMap(World& world, Texture* visionTexture)
{
    ISelectionManager& selection = world.GetSelectionManager();
    ObjectClass* first = selection.GetNumSelected() > 0 ? selection.GetSelected(0) : nullptr;
    // An empty selection returns silently. The missing texture is reported before the kind of
    // object is looked at, so the message box also appears when the first object is not an AI
    // area.
    if (!first)
        return false;
    if (!visionTexture) {
        MessageBoxA(nullptr, "Error.\nCompute ai vision map first", "QuorinEditor:", MB_OK | MB_ICONERROR);
        return false;
    }
    // Only an AI area takes the map; another object first in the selection is left alone.
    auto* area = first->GetClassID() == OBJ_CLASSID_AIAREA ? dynamic_cast<AIAreaObject*>(first) : nullptr;
    if (!area)
        return false;
    area->RasterizeVisionMap(GetVisionMapBox(world), visionTexture);
    return true;
}

LightmapDesc* FindLightmap(const World& world, const char* name)
{
    // Null entries are skipped and the first match wins. A null name is compared as empty text.
    for (int i = 0; i < world.GetNumLightmaps(); ++i)
        if (LightmapDesc* l = world.GetLightmap(i); l && Ascii::EqualsNoCase(l->GetName(), name ? name : ""))
            return l;
    return nullptr;
}

namespace {
// The first of folder + name + suffix that exists and loads goes into the slot (which must be empty).
bool LoadFirstTexture(Texture*& slot, const char* folder, const char* name, const char* const (&suffixes)[3],
                      const TextureLoader& loader)
{
    // The order of the suffixes is the order of preference. A file that exists but does not load
    // is passed over, so a bad .dds still lets the .bmp beside it be used. The slot is written on
    // success only.
    for (const char* suffix : suffixes) {
        const std::string path = std::string(folder ? folder : "") + (name ? name : "") + suffix;
        if (!HostFileExists(path.c_str()))
            continue;
        if (Texture* texture = LoadTextureWith(loader, path.c_str())) {
            slot = texture;
            return true;
        }
    }
    return false;
}
} // namespace

bool LoadLightmapTexture(LightmapDesc* l, const char* folder, const char* name, const TextureLoader& loader)
{
    // A filled slot is refused because overwriting it would lose the texture it holds. The null
    // test comes first, as the second test reads through l.
    if (!ZINT_CHECK_TEXT(l, "l") || !ZINT_CHECK_TEXT(l->m_Lightmap == nullptr, "l->Lightmap==NULL"))
        return false;
    static const char* const kSuffixes[3] = {".dds", ".bmp", ".tga"};
    return LoadFirstTexture(l->m_Lightmap, folder, name, kSuffixes, loader);
}

bool LoadDirectionMapTexture(LightmapDesc* l, const char* folder, const char* name, const TextureLoader& loader)
{
    if (!ZINT_CHECK_TEXT(l, "l") || !ZINT_CHECK_TEXT(l->m_DirectionMapTexture == nullptr, "l->Directionmap==NULL"))
        return false;
    // Exactly three suffixes are required, since LoadFirstTexture takes a reference to an array of
    // that length.
    static const char* const kSuffixes[3] = {"_bump.dds", "_bump.bmp", "_bump.tga"};
    return LoadFirstTexture(l->m_DirectionMapTexture, folder, name, kSuffixes, loader);
}

// Each plane is tested alone, and one plane with the whole box behind it is enough to reject. For
// the plane (1, 0, 0, -10), a box with x from 2 to 5 gives -8 to -5 and is rejected, while one
// reaching x = 12 gives 2 and passes. True therefore does not mean that the box is wholly inside,
// and a count of zero gives true.
bool IsBoxInsidePlanes(const float (*planes)[4], const Box3& box, int count)
{
    for (int i = 0; i < count; ++i) {
        const float* pl = planes[i];
        bool allBehind = true;
        for (int c = 0; c < 8 && allBehind; ++c) {
            // The three bits of c choose minimum or maximum per axis: c = 5 is maximum x, minimum
            // y, maximum z.
            const float x = (c & 1) ? box.max.x : box.min.x;
            const float y = (c & 2) ? box.max.y : box.min.y;
            const float z = (c & 4) ? box.max.z : box.min.z;
            const float d = pl[0] * x + pl[1] * y + pl[2] * z + pl[3];
            // The sign bit decides, so a corner at exactly +0 counts as in front of the plane.
            allBehind = std::signbit(d);
        }
        if (allBehind)
            return false;
    }
    return true;
}

float PackedColorLuminance(uint32_t argb)
{
    // Channels are scaled from 0..255 to 0..1 and alpha is ignored: 0xFFFF0000 gives 0.299.
    const float r = float((argb >> 16) & 0xFF) / 255.0f, g = float((argb >> 8) & 0xFF) / 255.0f,
                b = float(argb & 0xFF) / 255.0f;
    return ColorLuminance(r, g, b);
}

// The weights add up to 1, so white gives 1 and inputs within 0..1 stay in that range. Nothing is
// clamped.
float ColorLuminance(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

bool BrushCustomEx::Export(IExporter& exporter, ListClassHead*)
{
    // The count comes from WorldBrush, not from the list passed in, and is written even when it is
    // zero.
    exporter.WriteInt(int32_t(WorldBrush::CountLightSwitchBrushes()));
    return true;
}

bool CustomTriggetEx::Export(IExporter& exporter, ListClassHead*) { return ExportTriggerScripts(m_World, exporter); }

bool IsShadowCasterBrush(ObjectClass* object)
{
    const WorldBrush* brush = AsBrush(object);
    return brush && brush->IsShadowCaster();
}

bool IsWallGeomHelper(const GeomHelperObject& helper)
{
    return helper.GetType() == GEOMHELPER_WALL || helper.GetType() == GEOMHELPER_WALLCROUCH;
}

bool IsNotWallGeomHelper(const GeomHelperObject& helper) { return !IsWallGeomHelper(helper); }

bool CompareModelsByMemory(const ZmfModelRef* a, const ZmfModelRef* b)
{
    // The comparison is strict, so two models of equal size are false both ways round, as a sort
    // predicate must be. A null on either side gives false.
    return a && b && a->GetMemorySize() > b->GetMemorySize();
}

void GetModelBaseName(const char* path, String& out)
{
    std::string name = path ? path : "";
    // The folder is cut before the extension, so a dot in a folder name does no harm: "a.b\crate"
    // becomes "crate". Only the backslash separates folders here.
    const size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    // The last dot counts: "crate.v2.zmf" becomes "crate.v2".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    out = name.c_str();
}

void GetMissionFolder(const World& world, String& out)
{
    if (!ZINT_CHECK_TEXT(g_gamedir.GetType() == ConVar::T_STRING, "m_varType==T_STRING")) {
        out = "";
        return;
    }
    std::string path = g_gamedir.GetString();
    // Appended directly, so g_gamedir has to end with a separator. The result has none after the
    // mission name, and without a mission name it ends in "Levels\".
    path += "Levels\\";
    path += world.GetMissionName() ? world.GetMissionName() : "";
    out = path.c_str();
}

} // namespace Zint
