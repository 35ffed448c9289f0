// The World's camera position commands, the duplicate-identifier check, the outdoor vision image and
// small shared helpers of the level tools.
#pragma once

#include "Kernel/String.h"
#include "math/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zint {

class GeomHelperObject;
class IExporter;
class ObjectClass;
class LightmapDesc;
class ZmfModelRef;
class ListClassHead;
class Texture;
class Texture2D;
class World;
struct Box3;

// Loads a texture by path (the render server's when empty).
using TextureLoader = std::function<Texture*(const char* path)>;
// The loader's texture for the path, or the render server's when there is no loader (null without one).
Texture* LoadTextureWith(const TextureLoader& loader, const char* path);

// Installs "PL_SavePos", "PL_RestorePos" and "SetSideScroller" into the World's command table.
void RegisterWorldPositionCommands();

// The .pos file of a position name: the editor's base directory, the name, ".pos".
String GetPositionFilePath(const char* name);

// Every object whose identifier equals an earlier one's is logged and given a new identifier; the
// number of objects changed.
int FindDuplicateIdentifiers(const ListClassHead& list);
// Brushes, visibility areas, portals and tag points, in this order.
int CheckSaveIdentifiers(World& world);

// The grey level of a vision map byte (0 lit, 255 dark): 255 - byte, so that lit cells show white and
// loading the image back gives the bytes again.
uint8_t VisionGrey(uint8_t byte);
// An uncompressed 32-bit top-left TGA of side n from n * n map bytes; empty when the bytes are fewer.
std::vector<uint8_t> MakeVisionImage(const std::vector<uint8_t>& bytes, int n);
// A texture made from the vision image (the caller holds it); with a path the image is also saved
// there as a TGA file. Null when the texture does not load or the save fails.
Texture2D* MakeVisionTexture(const std::vector<uint8_t>& bytes, int n, const char* outputPath = nullptr);
// "Load outdoor vision lightmap": the image's pixels become the level's vision map bytes (255 - the
// darkest channel), its texture is made and every AI area that uses the vision map takes it. The new
// texture (the caller's reference) or null when the image or the texture does not load (the map is
// left as it was then).
Texture2D* LoadVisionMap(World& world, const char* imagePath, const TextureLoader& loader = {});
// Map bytes from ARGB pixels: 255 - the smallest of red, green and blue.
std::vector<uint8_t> VisionBytesFromPixels(const uint32_t* pixels, size_t count);

// The vision map's rectangle of the level (minimum x y z, maximum x y z) as a box.
Box3 GetVisionMapBox(const World& world);
// Fits the first selected object to the vision map when it is an AI area (anything else is left
// alone); without a texture a message box asks for the map first. True when an area was fitted.
bool FitAreaToVisionMap(World& world, Texture* visionTexture);

// The lightmap description of that name (case ignored), or null.
LightmapDesc* FindLightmap(const World& world, const char* name);
// Loads folder + name + ".dds", ".bmp" or ".tga", the first existing file that loads, into the
// description's lightmap (which must be empty). The loader defaults to the render server's.
bool LoadLightmapTexture(LightmapDesc* l, const char* folder, const char* name, const TextureLoader& loader = {});
// The same with "_bump.dds", "_bump.bmp" and "_bump.tga", into the description's direction map.
bool LoadDirectionMapTexture(LightmapDesc* l, const char* folder, const char* name, const TextureLoader& loader = {});

// False when all eight corners lie behind one plane (normal, distance: sign bit of n.p + d set).
bool IsBoxInsidePlanes(const float (*planes)[4], const Box3& box, int count);
float PackedColorLuminance(uint32_t argb);
float ColorLuminance(float r, float g, float b);
// A block that the game export writes after an object list's records; false leaves the list without
// records.
class ICustomObjectExport {
public:
    virtual ~ICustomObjectExport() = default;
    virtual bool Export(IExporter& exporter, ListClassHead* list) = 0;
};
// The brush list's block: the number of light-switch brushes as one i32.
class BrushCustomEx final : public ICustomObjectExport {
public:
    bool Export(IExporter& exporter, ListClassHead* list) override;
};
// The trigger list's block: the trigger script table of the World. False (nothing written) when the
// table does not fit its limits, so that the list is not written without it.
class CustomTriggetEx final : public ICustomObjectExport {
public:
    explicit CustomTriggetEx(World& world) : m_World(world) {}
    bool Export(IExporter& exporter, ListClassHead* list) override;

private:
    World& m_World;
};

// The lighting estimate's brush filter for World::RayQuery: brushes that cast shadows.
bool IsShadowCasterBrush(ObjectClass* object);

// Wall and crouch-wall helpers go to their own export chunk.
bool IsWallGeomHelper(const GeomHelperObject& helper);
bool IsNotWallGeomHelper(const GeomHelperObject& helper);
// The "ShowModels" order: true when a uses more memory than b.
bool CompareModelsByMemory(const ZmfModelRef* a, const ZmfModelRef* b);
// The file name of a model path without folders and extension.
void GetModelBaseName(const char* path, String& out);
// g_gamedir, "Levels\", the mission name.
void GetMissionFolder(const World& world, String& out);

} // namespace Zint
