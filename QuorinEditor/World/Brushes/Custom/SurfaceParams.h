// Rendering settings of a brush for the game: a water surface, a fog volume and a planar reflection
// sample.
#pragma once

#include "World/Brushes/BrushCustomParams.h"

#include <cstdint>
#include <string>

namespace Zint {

// These bits are saved and exported as one raw number, so changing a value would alter the meaning
// of existing files. A new flag needs a free bit and a row in the flag table.
enum WaterFlags : uint32_t {
    WATER_REFLECTION = 0x1,
    WATER_REFRACTION = 0x2,
    WATER_REFL_ENTITYS = 0x4,
    WATER_REFL_EFFECTS = 0x8,
    WATER_REFL_FLARES = 0x10,
    WATER_REFL_SHADOWS = 0x20,
    // This bit and the next two switch something off, so a clear bit means it is reflected. The
    // grid shows them inverted under positive labels.
    WATER_NO_REFL_BRUSHES = 0x40,
    WATER_NO_REFL_TERRAIN = 0x80,
    WATER_NO_REFL_VEGETATION = 0x100,
    WATER_NO_REFRT_FRESNEL = 0x200,
};

// Water settings with public members that the grid handler, the store and the export use directly.
// The initial values below also stand in for fields that an older store lacks.
class WaterCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x57415452;   // 'WATR'
    // Raise this when a field is appended in Serialize, and guard the read of that field with the
    // new number.
    static constexpr uint32_t kStoreVersion = 0x105;

    const char* GetTypeName() const override { return "Water"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override;
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    float m_ReflectionTint = 1.0f;
    float m_RefractionTint = 1.0f;
    float m_DeformScale = 0.2f;
    float m_AnimSpeed = 25.0f;
    int32_t m_AnimFrames = 29;
    float m_TexAnimX = 0.0f;
    float m_TexAnimY = 0.0f;
    float m_ReflOffset = 0.0f;
    float m_NoRefractAlpha = 0.5f;
    float m_ReflClipDist = 200.0f;
    // Holds a printf-style pattern, not one file name: %02d stands for a number of at least two
    // digits, so 7 gives water_normal_07.tga.
    std::string m_NormalMap = "textures:Water\\water_normal_%02d.tga";
    // The default is 0x3. The three inverted bits are clear, so brushes, terrain and vegetation
    // count as reflected from the start.
    uint32_t m_WaterFlags = WATER_REFLECTION | WATER_REFRACTION;
    float m_ProjScale = 0.98f;
    uint8_t m_Priority = 0;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Two floats with a fixed store layout, whose version number stands in Serialize itself.
class VolumeFogCustomParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x56464F47;   // 'VFOG'

    const char* GetTypeName() const override { return "VolumeFog"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<VolumeFogCustomParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    // ExportToGame is still implemented and writes a chunk when called, whatever this returns.
    bool IsExported() const override { return false; }
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    float m_Thickness = 200.0f;
    float m_DepthScale = 1.0f;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

// Keeps its switches in two places: the reflected kinds in m_ReflectBits, where the bit number is
// the grid id, and the rest as named masks in m_Options.
class ReflectionSampleParams : public IBrushCustomParams {
public:
    static constexpr uint32_t kTypeId = 0x5245464C;   // 'REFL'
    static constexpr uint32_t kStoreVersion = 0x102;
    // Saved and exported as a raw byte, so the values must not change and at most eight options
    // fit.
    enum : uint8_t { FORCE_LOW_LOD = 0x1, INDOOR_ONLY = 0x2, VIS_AREA_ONLY = 0x4 };

    const char* GetTypeName() const override { return "ReflectionSample"; }
    uint32_t GetTypeId() const override { return kTypeId; }
    std::unique_ptr<IBrushCustomParams> Clone() const override { return std::make_unique<ReflectionSampleParams>(*this); }
    bool Serialize(FILE* file, bool save) override;
    bool ExportToGame(IExporter* exporter) override;
    void OnPropertyChanged(const CustomParamItem& item) override;
    const CustomParamProperty* GetPropertyTable() const override;
    int GetPropertyCount() const override;

    // Only bit 0 is set, which is the ReflectBrushes row.
    uint16_t m_ReflectBits = 0x1;
    uint8_t m_Options = FORCE_LOW_LOD;
    uint8_t m_Priority = 0;
    uint32_t m_RenderSize = 2;
    float m_PlaneOffset = 0.5f;
    float m_CameraOffset = 0.0f;
    float m_ViewDist = 0.0f;
    float m_CameraFarClip = 0.0f;

protected:
    uint32_t FillPropertyGrid(CustomParamGrid& grid) override;
};

} // namespace Zint
