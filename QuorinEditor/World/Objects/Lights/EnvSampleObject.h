// The environment sample (light kind 5): a point at which the level is rendered into a cube map, saved
// beside the level as "<name>.dds" and loaded back. Exported in ENVS.
#pragma once

#include "World/Objects/Lights/EnvCubeMap.h"
#include "World/Objects/Lights/LightObject.h"

#include <functional>
#include <string>

namespace Zint {

class Camera;
class Texture;

// Renders the level as seen by the camera into a square image of the given size (the capture's source).
// The fog colour clears the target first.
using EnvFaceRenderer = std::function<bool(Camera& camera, uint32_t size, EnvImage& out)>;

class EnvSampleObject : public LightObject {
public:
    static constexpr uint32_t kSampleVersion = 5;
    static constexpr uint32_t kSampleExportVersion = 0x101;
    static constexpr uint32_t kDefaultColor = 0xFF80FF00u;

    EnvSampleObject();
    ~EnvSampleObject() override;

    // The level folder holding the cube files ("" when no folder is set: nothing is saved or loaded).
    static void SetLevelFolder(const std::string& folder);
    // The folder of a level file's path ("." for a bare name, "" for an unsaved level).
    static void SetLevelFolderOf(const std::string& levelPath);
    static const std::string& GetLevelFolder();
    // The folder, "/", the name and ".dds".
    std::string GetCubeMapPath() const;
    // Loads the saved cube map through the render server ("<cube=1>").
    void LoadCubeMap();
    // Renders six faces through the renderer, post-processes them, builds the mips, saves the DDS file
    // and loads it back. False (with a warning) when a step fails.
    bool CaptureCubeMap(const EnvFaceRenderer& renderer);
    Texture* GetCubeMap() const { return m_CubeMap; }

    uint16_t GetFaceSize() const { return m_FaceSize; }
    void SetFaceSize(uint16_t index) { m_FaceSize = index; }
    uint16_t GetFormat() const { return m_Format; }
    void SetFormat(uint16_t format) { m_Format = format; }
    float GetCameraDist() const { return m_CameraDist; }
    void SetCameraDist(float d) { m_CameraDist = d; }
    bool GetDefaultUse() const { return HasLightFlag(LIGHT_DEFAULT_USE); }
    void SetDefaultUse(bool on) { SetLightFlag(LIGHT_DEFAULT_USE, on); }
    const Vector3& GetBrightness() const { return m_Brightness; }
    void SetBrightness(const Vector3& v) { m_Brightness = v; }
    bool IsAntialiased() const { return !HasLightFlag(LIGHT_NOT_ANTIALIASED); }
    EnvPostProcess GetPostProcess() const;

    // ---- LightObject ----
    uint32_t GetKind() const override { return LIGHT_ENV_SAMPLE; }
    std::unique_ptr<ObjectClass> Clone() const override;
    bool ExportToGame(IExporter* exporter) override;
    uint32_t GetExportVersion() const override { return kSampleExportVersion; }
    void Render(RenderServer* server) override;
    int FindProperty(const char* name) override;
    LuaValue& GetProperty(LuaValue& out, int row) override;
    bool SetProperty(int row, const LuaValue& value) override;

    float m_Saturation = 0.0f;
    float m_Hue = 0.0f;
    float m_Pow = 1.0f;

protected:
    bool SerializeKind(FILE* file, bool save) override;

private:
    void ReleaseCubeMap();

    uint16_t m_Format = ENV_FORMAT_DXT1;
    uint16_t m_FaceSize = 2;
    float m_CameraDist = 0.0f;   // world units
    Vector3 m_Brightness{1.0f, 1.0f, 1.0f};
    Texture* m_CubeMap = nullptr;   // one reference held
};

} // namespace Zint
