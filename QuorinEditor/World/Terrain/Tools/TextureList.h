// The terrain's texture layer list: add, delete and replace a layer, with their undo records. The
// records keep names and positions only; a layer deleted and restored is a new record, and the
// materials are pointed at it again.
#pragma once

#include "Undo/UndoInterface.h"
#include "World/Terrain/Terrain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

// Loads a layer texture with four mip levels; the render server's option is put back afterwards.
Texture* LoadTextureWithTerrainMips(const char* name);

class AddTextureUndo : public IUndoInterface {
public:
    AddTextureUndo(Terrain* terrain, std::string layerName, std::string fileName)
        : m_Terrain(terrain), m_TextureProxyName(std::move(layerName)), m_FileName(std::move(fileName))
    {
    }
    const char* GetName() override { return "Add Texture"; }
    void Undo() override;
    void Redo() override;

private:
    Terrain* m_Terrain;
    std::string m_TextureProxyName;
    std::string m_FileName;
};

class RemoveTextureUndo : public IUndoInterface {
public:
    struct MaterialEntry {
        uint8_t Slot[3] = {0, 0, 0};   // 1: the slot pointed at the layer
        uint32_t Material = 0;
    };
    explicit RemoveTextureUndo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Delete Texture"; }
    void Undo() override;
    void Redo() override;

    std::string m_LayerName;
    std::string m_NormalMapName;
    std::string m_ColorName;
    uint32_t m_ProxyIndex = 0;
    std::vector<MaterialEntry> m_Materials;

private:
    Terrain* m_Terrain;
};

class ReplaceTextureUndo : public IUndoInterface {
public:
    explicit ReplaceTextureUndo(Terrain* terrain) : m_Terrain(terrain) {}
    const char* GetName() override { return "Replace Texture"; }
    void Undo() override { Swap(m_TextureNewName, m_TextureWasName, m_OldFileName); }
    void Redo() override { Swap(m_TextureWasName, m_TextureNewName, m_NewFileName); }

    std::string m_TextureWasName;
    std::string m_OldFileName;
    std::string m_TextureNewName;
    std::string m_NewFileName;
    uint32_t m_ProxyIndex = 0;

private:
    // The layer named `from` takes the name `to` and the picture of `file`.
    void Swap(const std::string& from, const std::string& to, const std::string& file);
    Terrain* m_Terrain;
};

} // namespace Zint
