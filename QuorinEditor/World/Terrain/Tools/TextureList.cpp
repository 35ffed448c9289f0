// The texture layer list operations and their undo records.
#include "World/Terrain/Tools/TextureList.h"

#include "Kernel/Report.h"
#include "Platform/win32/AsciiCase.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "World/World.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Zint {

namespace {

// Adds, deletes and replaces terrain texture layers, and undoes and redoes those edits. An edit
// loads its picture first, so a failed load leaves the list untouched, and then changes the list
// and pushes a record. Records hold names and positions, so undo and redo load the pictures from
// file again and check that the list still looks as the record expects. Materials point straight
// at layers, so their slots must be cleared whenever a layer is destroyed and set again when it
// returns.
constexpr int kTerrainLoadMips = 4;

// The file name without its folder.
std::string LayerNameOf(const std::string& name)
{
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A missing texture or name becomes an empty string, which RestoreTexture later turns back into no
// texture.
std::string TextureFileName(const Texture* texture) { return texture && texture->GetName() ? texture->GetName() : ""; }

// The strings are taken by value because both are rewritten: "Land\Grass.dds" and "land/grass.DDS"
// compare equal.
bool SameFile(std::string a, std::string b)
{
    std::replace(a.begin(), a.end(), '\\', '/');
    std::replace(b.begin(), b.end(), '\\', '/');
    return Ascii::EqualsNoCase(a, b);
}

// Empty names give no texture; a failed load is logged.
Texture* RestoreTexture(const std::string& file)
{
    if (file.empty())
        return nullptr;
    Texture* texture = LoadTextureWithTerrainMips(file.c_str());
    if (!texture)
        LogPrint("WARNING: Failed to restore texture <%s>", file.c_str());
    return texture;
}

// Takes over the caller's reference on the texture, leaving the layer with exactly one. A
// different old texture is released; null just empties the layer.
void SetColorTexture(TerrainTexture& layer, Texture* texture)
{
    if (layer.ColorTexture && layer.ColorTexture != texture)
        layer.ColorTexture->Release();
    else if (layer.ColorTexture == texture && texture)
        texture->Release();   // the layer already holds a reference on it
    layer.ColorTexture = texture;
}

// The layer takes the pointer over without adding a reference, so the caller must not release it
// afterwards. A null colour texture is allowed.
std::unique_ptr<TerrainTexture> NewLayer(const std::string& name, Texture* color)
{
    auto layer = std::make_unique<TerrainTexture>();
    layer->TextureName = name;
    layer->ColorTexture = color;
    return layer;
}

} // namespace

namespace {

// Logs the refusal and keeps its text for the panel that asked.
bool RefuseTexture(Terrain& terrain, const char* format, const char* name)
{
    // Longer messages are cut to fit. The result is always false, so callers can return the
    // refusal directly.
    char text[1024];
    std::snprintf(text, sizeof text, format, name);
    terrain.m_TextureListError = text;
    LogPrint("%s", text);
    return false;
}

} // namespace

Texture* LoadTextureWithTerrainMips(const char* name)
{
    if (!g_pRenderSg || !name)
        return nullptr;
    int previous = 0;
    // The mip count is a setting of the render server, not of one load. Without putting it back,
    // later loads elsewhere would get the terrain's value too.
    g_pRenderSg->GetTextureParameter(TEXPARAM_MIP_LEVELS, &previous);
    g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, kTerrainLoadMips);
    Texture* texture = g_pRenderSg->LoadTexture(name);
    g_pRenderSg->SetTextureParameter(TEXPARAM_MIP_LEVELS, previous);
    return texture;
}

// ---- add

bool Terrain::AddTexture(const char* name, bool recordUndo)
{
    if (!ZINT_CHECK_TEXT(name, "name"))
        return false;
    m_TextureListError.clear();
    // Tested by name before loading, so this refusal has no texture to release.
    if (FindTextureByName(name) >= 0)
        return RefuseTexture(*this, "WARNING: Texture already exist <%s>", name);
    Texture* texture = LoadTextureWithTerrainMips(name);
    if (!texture)
        return RefuseTexture(*this, "WARNING: Failed to load texture <%s>", name);
    // The same file under another spelling of its name (letter case, folder separators).
    for (const auto& layer : m_Textures)
        if (layer->ColorTexture && SameFile(TextureFileName(layer->ColorTexture), TextureFileName(texture))) {
            // No layer will own the texture just loaded, so its reference is given back here.
            texture->Release();
            return RefuseTexture(*this, "WARNING: Texture already exist <%s>", name);
        }
    const std::string layerName = LayerNameOf(name);
    // New layers go to the end, which is where AddTextureUndo::Undo looks for them.
    m_Textures.push_back(NewLayer(layerName, texture));
    // The layer name has lost its folder, so the record also takes the texture's own file name to
    // load it again.
    if (recordUndo)
        PushUndo(new AddTextureUndo(this, layerName, TextureFileName(texture)));
    return true;
}

void AddTextureUndo::Undo()
{
    auto& list = m_Terrain->m_Textures;
    if (!ZINT_CHECK_TEXT(!list.empty(), "tex.size()>0"))
        return;
    // Only the last layer can be taken off, and only if it still bears the recorded name;
    // otherwise the list is left alone.
    if (!ZINT_CHECK_TEXT(Ascii::EqualsNoCase(list.back()->TextureName, m_TextureProxyName),
                         "stricmp( tp->TextureName.c_str(), m_TextureProxyName.c_str() ) == 0"))
        return;
    // A material given the layer since (outside the history) must not keep the freed record.
    for (TerrainMaterial& m : m_Terrain->m_Materials)
        for (TerrainTexture*& slot : m.Layers)
            if (slot == list.back().get())
                slot = nullptr;
    list.pop_back();
}

void AddTextureUndo::Redo()
{
    // If the file can't be loaded the layer still comes back, without a picture, so the positions
    // kept by other records still fit.
    m_Terrain->m_Textures.push_back(NewLayer(m_TextureProxyName, RestoreTexture(m_FileName)));
}

// ---- remove

bool Terrain::RemoveTexture(int layer, bool recordUndo)
{
    if (layer < 0 || size_t(layer) >= m_Textures.size())
        return false;
    TerrainTexture* tp = m_Textures[size_t(layer)].get();
    if (!ZINT_CHECK_TEXT(tp, "tp"))
        return false;
    ZINT_ASSERT_TEXT(recordUndo, "bUndo");
    auto record = std::make_unique<RemoveTextureUndo>(this);
    record->m_LayerName = tp->TextureName;
    if (tp->ColorTexture) {
        record->m_ColorName = TextureFileName(tp->ColorTexture);
        if (tp->NormalMap)
            record->m_NormalMapName = TextureFileName(tp->NormalMap);
    }
    record->m_ProxyIndex = uint32_t(layer);
    // The slots are cleared before the erase destroys the layer, or they would dangle. Deleting A
    // from a material with layers A, B, A leaves null, B, null and records the slots as 1, 0, 1.
    for (size_t m = 0; m < m_Materials.size(); ++m) {
        RemoveTextureUndo::MaterialEntry entry;
        bool any = false;
        for (int s = 0; s < 3; ++s)
            if (m_Materials[m].Layers[s] == tp) {
                m_Materials[m].Layers[s] = nullptr;
                entry.Slot[s] = 1;
                any = true;
            }
        if (any) {
            entry.Material = uint32_t(m);
            record->m_Materials.push_back(entry);
        }
    }
    m_Textures.erase(m_Textures.begin() + layer);
    // Deleting is always undoable: without a record the materials' slots could not come back.
    PushUndo(record.release());
    return true;
}

void RemoveTextureUndo::Undo()
{
    auto& list = m_Terrain->m_Textures;
    // An index equal to the size is valid here: it puts back a layer that was last in the list.
    if (!ZINT_CHECK_TEXT(m_ProxyIndex <= list.size(), "m_ProxyIndex <= m_Terrain->m_Textures.size()"))
        return;
    auto layer = NewLayer(m_LayerName, RestoreTexture(m_ColorName));
    layer->NormalMap = RestoreTexture(m_NormalMapName);
    // Taken before the move, which leaves the unique_ptr empty. The materials need the address of
    // the new object, as the old one is gone.
    TerrainTexture* restored = layer.get();
    list.insert(list.begin() + m_ProxyIndex, std::move(layer));
    for (const MaterialEntry& e : m_Materials) {
        if (e.Material >= m_Terrain->m_Materials.size())
            continue;
        for (int s = 0; s < 3; ++s)
            if (e.Slot[s])
                m_Terrain->m_Materials[e.Material].Layers[s] = restored;
    }
    RequestWorldRedraw();
}

void RemoveTextureUndo::Redo()
{
    auto& list = m_Terrain->m_Textures;
    if (!ZINT_CHECK_TEXT(m_ProxyIndex < list.size(), "m_ProxyIndex < m_Terrain->m_Textures.size()"))
        return;
    // Clears the recorded slots before the erase, for the same reason as in RemoveTexture.
    for (const MaterialEntry& e : m_Materials) {
        if (e.Material >= m_Terrain->m_Materials.size())
            continue;
        for (int s = 0; s < 3; ++s)
            if (e.Slot[s])
                m_Terrain->m_Materials[e.Material].Layers[s] = nullptr;
    }
    list.erase(list.begin() + m_ProxyIndex);
    RequestWorldRedraw();
}

// ---- replace

bool Terrain::LoadTexture(int layer, const char* name, bool recordUndo)
{
    if (!ZINT_CHECK_TEXT(name, "name"))
        return false;
    m_TextureListError.clear();
    if (layer < 0 || size_t(layer) >= m_Textures.size())
        return false;
    // Another layer of that name: the two could no longer be told apart.
    if (const int other = FindTextureByName(name); other >= 0 && other != layer)
        return RefuseTexture(*this, "WARNING: Texture already exist <%s>", name);
    Texture* texture = LoadTextureWithTerrainMips(name);
    if (!texture)
        return RefuseTexture(*this, "WARNING: Failed to load texture <%s>", name);
    TerrainTexture& tp = *m_Textures[size_t(layer)];
    // The colour entry is looked up by the layer's old name, so this must come before the rename
    // below.
    TerrainTextureColor* color = FindTexture(tp.TextureName.c_str());
    const std::string newName = LayerNameOf(name);
    if (recordUndo) {
        // Filled while the layer still has its old name and texture; SetColorTexture may release
        // that texture.
        auto record = std::make_unique<ReplaceTextureUndo>(this);
        record->m_TextureWasName = tp.TextureName;
        record->m_OldFileName = TextureFileName(tp.ColorTexture);
        record->m_ProxyIndex = uint32_t(layer);
        record->m_TextureNewName = newName;
        record->m_NewFileName = TextureFileName(texture);
        PushUndo(record.release());
    }
    tp.TextureName = newName;
    SetColorTexture(tp, texture);
    if (color)
        color->Name = newName;
    return true;
}

void ReplaceTextureUndo::Swap(const std::string& from, const std::string& to, const std::string& file)
{
    auto& list = m_Terrain->m_Textures;
    if (!ZINT_CHECK_TEXT(m_ProxyIndex < list.size(), "m_ProxyIndex < tex.size()"))
        return;
    TerrainTexture& tp = *list[m_ProxyIndex];
    // The layer must bear the name this direction starts from: the new one for undo, the old one
    // for redo. If not, nothing is changed.
    const bool named = Ascii::EqualsNoCase(tp.TextureName, from);
    if (!ZINT_CHECK_TEXT(named, from == m_TextureNewName
                                    ? "stricmp( tex[m_ProxyIndex]->TextureName.c_str(), m_TextureNewName.c_str() ) == 0"
                                    : "stricmp( tex[m_ProxyIndex]->TextureName.c_str(), m_TextureWasName.c_str() ) == 0"))
        return;
    // A failed load gives null, and the rename still goes ahead with the layer left without a
    // picture.
    Texture* texture = RestoreTexture(file);
    if (TerrainTextureColor* color = m_Terrain->FindTexture(tp.TextureName.c_str()))
        color->Name = to;
    SetColorTexture(tp, texture);
    tp.TextureName = to;
    RequestWorldRedraw();
}

// ---- texture colour list

TerrainTextureColor* Terrain::GetOrAddTextureColor(const char* name, bool reuse)
{
    if (!name)
        return nullptr;
    // Without reuse an entry is appended even if the name is already listed. New entries start as
    // opaque white.
    if (reuse)
        if (TerrainTextureColor* found = FindTexture(name))
            return found;
    m_TextureColors.push_back({name, 0xFFFFFFFFu});
    return &m_TextureColors.back();
}

} // namespace Zint
