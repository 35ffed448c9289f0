// Environment samples: the store record, the export, the cube map's capture, save and load.
#include "World/Objects/Lights/EnvSampleObject.h"

#include "World/FileStore.h"
#include "World/World.h"

#include "Kernel/IExporter.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "Visibility/Camera.h"
#include "Platform/win32/SafeSave.h"

namespace Zint {

namespace {

// Holds a sample's capture settings and its cube map, which lives as a DDS file named after the
// sample in the level's folder. That folder is one string shared by every sample, so it must be
// set before samples are read or captured, or there is no path to load from or save to. Reading a
// record ends in LoadCubeMap, and a capture renders, processes and saves six faces and then goes
// through the same LoadCubeMap, so the texture held comes from the file in both cases.
std::string& LevelFolder()
{
    static std::string s_Folder;
    return s_Folder;
}

} // namespace

EnvSampleObject::EnvSampleObject() { m_Color = kDefaultColor; }

EnvSampleObject::~EnvSampleObject() { ReleaseCubeMap(); }

void EnvSampleObject::SetLevelFolder(const std::string& folder) { LevelFolder() = folder; }

void EnvSampleObject::SetLevelFolderOf(const std::string& levelPath)
{
    const size_t slash = levelPath.find_last_of("/\\");
    SetLevelFolder(levelPath.empty()            ? std::string()
                   : slash == std::string::npos ? std::string(".")
                                                : levelPath.substr(0, slash));
}
const std::string& EnvSampleObject::GetLevelFolder() { return LevelFolder(); }

std::string EnvSampleObject::GetCubeMapPath() const
{
    const std::string& folder = LevelFolder();
    if (folder.empty())
        return {};
    // A separator is added only when the folder lacks one: "maps" and a sample "Env1" give
    // "maps/Env1.dds", and "maps/" gives the same.
    const char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + GetName() + ".dds";
}

EnvPostProcess EnvSampleObject::GetPostProcess() const
{
    EnvPostProcess p;
    p.brightness[0] = m_Brightness.x;
    p.brightness[1] = m_Brightness.y;
    p.brightness[2] = m_Brightness.z;
    p.power = m_Pow;
    p.saturation = m_Saturation;
    p.hue = m_Hue;
    return p;
}

void EnvSampleObject::ReleaseCubeMap()
{
    if (m_CubeMap)
        m_CubeMap->Release();
    // Null marks that no reference is held, so the destructor, a load and a capture can each call
    // this without releasing twice.
    m_CubeMap = nullptr;
}

// The texture pointer is deliberately left out: each sample releases its own reference, so a clone
// holds no cube map until it loads or captures one.
std::unique_ptr<ObjectClass> EnvSampleObject::Clone() const
{
    auto clone = std::make_unique<EnvSampleObject>();
    CopyFrom(*clone);
    clone->m_Format = m_Format;
    clone->m_FaceSize = m_FaceSize;
    clone->m_CameraDist = m_CameraDist;
    clone->m_Saturation = m_Saturation;
    clone->m_Hue = m_Hue;
    clone->m_Brightness = m_Brightness;
    clone->m_Pow = m_Pow;
    return clone;
}

// ---- store record ----

bool EnvSampleObject::SerializeKind(FILE* file, bool save)
{
    // Version 5 is 0x4 | 0x1, and the marker byte written after it is 1, so the reader below takes
    // the branch with three brightness values.
    if (save)
        return WriteU32(file, kSampleVersion) && WriteU8(file, 1) && WriteU16(file, m_Format) &&
               WriteU16(file, m_FaceSize) && WriteF32(file, m_CameraDist) && WriteF32s(file, &m_Brightness.x, 3) &&
               WriteF32(file, m_Saturation) && WriteF32(file, m_Hue) && WriteF32(file, m_Pow);
    // The version is a set of bits: 0x4 a layout marker follows, 0x1 a saturation, 0x2 a spare byte.
    uint32_t version = 0;
    uint8_t marker = 0;
    if (!ReadU32(file, version) || ((version & 0x4) && !ReadU8(file, marker)) || !ReadU16(file, m_Format) ||
        !ReadU16(file, m_FaceSize) || !ReadF32(file, m_CameraDist))
        return false;
    if (marker != 0) {
        if (!ReadF32s(file, &m_Brightness.x, 3) || !ReadF32(file, m_Saturation) || !ReadF32(file, m_Hue) ||
            !ReadF32(file, m_Pow))
            return false;
    } else {
        // With no marker the record holds a single brightness, spread over the three channels; hue
        // and power are not in it and keep the values the object already has.
        float brightness = 1.0f;
        if (!ReadF32(file, brightness))
            return false;
        m_Brightness = {brightness, brightness, brightness};
        if ((version & 0x1) && !ReadF32(file, m_Saturation))
            return false;
        uint8_t unused = 0;
        if ((version & 0x2) && !ReadU8(file, unused))
            return false;
    }
    LoadCubeMap();
    return true;
}

// ---- export ----

bool EnvSampleObject::ExportToGame(IExporter* exporter)
{
    if (!exporter)
        return false;
    exporter->WriteUInt(GetHandle());
    exporter->WriteVector3(m_Position);
    const char* mission = g_WorldSg ? g_WorldSg->GetMissionName() : "";
    const std::string path = std::string("game:Levels\\") + (mission ? mission : "") + "\\" + GetName() + ".dds<cube=1>";
    exporter->WriteKString(path.c_str());
    return true;
}

// ---- cube map ----

void EnvSampleObject::LoadCubeMap()
{
    const std::string path = GetCubeMapPath();
    if (path.empty() || !g_pRenderSg)
        return;
    const std::string name = path + "<cube=1>";
    Texture* texture = g_pRenderSg->LoadTexture(name.c_str());
    if (!texture) {
        LogPrint("WARNING: Failed to load texture '%s'", name.c_str());
        return;
    }
    if (texture->GetKind() != TEXTURE_CUBE) {
        LogPrint("WARNING: Loaded texture is not cubemap '%s'", name.c_str());
        texture->Release();
        return;
    }
    // The held texture is given up only once the new one has proved to be a cube map, so a failed
    // load keeps the old one.
    ReleaseCubeMap();
    m_CubeMap = texture;
}

bool EnvSampleObject::CaptureCubeMap(const EnvFaceRenderer& renderer)
{
    const std::string path = GetCubeMapPath();
    const uint32_t faceSize = EnvFaceSizeOfIndex(m_FaceSize);
    const uint32_t renderSize = EnvRenderSize(faceSize, IsAntialiased());
    const EnvPostProcess post = GetPostProcess();
    EnvCube cube;
    cube.faceSize = faceSize;
    cube.format = m_Format == ENV_FORMAT_ARGB || m_Format == ENV_FORMAT_DXT5 ? m_Format : uint16_t(ENV_FORMAT_DXT1);

    Camera camera;
    camera.SetPosition(m_Position);
    camera.SetFovDegrees(90.0f);
    camera.SetAspect(1.0f);
    camera.SetNearPlane(1.0f);   // walls close to the sample stay in the picture
    if (m_CameraDist > 0.001f)
        camera.SetFarPlane(m_CameraDist);
    // From here on a failed capture leaves the sample with no cube map in memory.
    ReleaseCubeMap();
    // An empty renderer skips both the loop and the save, and the capture returns false.
    bool ok = static_cast<bool>(renderer);
    for (int i = 0; ok && i < 6; ++i) {
        const EnvCaptureFace& f = kEnvCaptureFaces[i];
        camera.SetViewDirection({f.direction[0], f.direction[1], f.direction[2]}, {f.up[0], f.up[1], f.up[2]});
        camera.UpdateProjection();
        camera.UpdateView();
        EnvImage target;
        if (!renderer(camera, renderSize, target) || target.width != renderSize || target.height != renderSize ||
            target.pixels.size() != size_t(renderSize) * renderSize) {
            LogPrint("WARNING: Failed to render cubemap face %d of <%s>", f.face, GetName());
            ok = false;
            break;
        }
        // Face size index 2 gives 128 pixels: antialiased, the face is rendered at 256 and each 2
        // by 2 block is averaged into one pixel.
        EnvImage face = renderSize == faceSize ? std::move(target) : BoxDownsample(target, faceSize, faceSize);
        // This runs before the mip chain is built, so the smaller levels are made from processed
        // pixels and need no pass of their own.
        if (post.IsNeeded())
            post.Apply(face);
        // The slot is the Direct3D face number, not the loop index, because the table is in
        // capture order.
        cube.levels[f.face].push_back(std::move(face));
    }
    if (ok) {
        BuildEnvMipChain(cube);
        // Cleared first so that the suffix in the warning below can only tell of this save.
        ClearSaveError();
        if (path.empty() || !SaveEnvCubeDds(cube, path)) {
            LogPrint("WARNING: Failed to save cubemap <%s>%s", path.c_str(), SaveErrorSuffix().c_str());
            ok = false;
        }
    }
    if (ok)
        LoadCubeMap();
    return ok;
}

void EnvSampleObject::Render(RenderServer* server)
{
    SetDrawFlagsConstant(server, true, false);
    DrawObject::Render(server);
    // Set back after the draw so the setting does not carry over to what is drawn next.
    SetDrawFlagsConstant(server, false, false);
}

} // namespace Zint
