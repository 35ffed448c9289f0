// The texture manager: one table of loaded textures keyed by resolved file name, loading options in
// angle brackets after a name, solid colours, the texture list and reloads; and texture arrays.
#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/TextureArray.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Zint {

namespace {

// Stops at the first difference or at the end of the shorter string; the last test then asks
// whether both ended. "ful" against "full" compares zero with 'l' and fails. The uint8_t casts
// keep characters above 127 in the range that tolower accepts.
bool EqualNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b)))
            return false;
    return *a == *b;
}

// The value of an option in the text after '<': after the first '=' behind the name, spaces skipped,
// up to ',', ' ', '>' or the end (at most 62 characters). Null when the option is absent; an option
// without a value is reported and reads as empty.
const char* FindOption(const char* options, const char* name, const char* parser, std::string* value)
{
    // Option names are matched with their case, unlike the words "full", "none" and "false" among
    // the values.
    const char* p = options ? std::strstr(options, name) : nullptr;
    if (!p)
        return nullptr;
    value->clear();
    const char* eq = std::strchr(p, '=');
    const char* v = eq ? eq + 1 : nullptr;
    while (v && *v == ' ')
        ++v;
    if (!v || !*v || *v == ',' || *v == '>') {
        // The option still counts as present, so the caller goes on to interpret the empty value:
        // MipsValue makes 1 of it and BoolValue makes true.
        ReportError("%s: Invalid parameter <%s>", parser, p);
        return p;
    }
    while (*v && *v != ',' && *v != ' ' && *v != '>') {
        if (value->size() >= 62) {
            ZINT_ASSERT_TEXT(false, "p < 63");
            break;
        }
        value->push_back(*v++);
    }
    return p;
}

// Converts to a level count in which 0 stands for the full chain. A number counts the levels below
// the top one: "3" gives 4, and "0" gives 1, the same as "none". Text that is no number reads as 0
// and so gives 1 too.
int MipsValue(const std::string& v)
{
    if (EqualNoCase(v.c_str(), "full"))
        return 0;
    if (EqualNoCase(v.c_str(), "none"))
        return 1;
    return std::atoi(v.c_str()) + 1;
}

// Anything but "false" and "0" is true, an empty value included.
bool BoolValue(const std::string& v) { return !(EqualNoCase(v.c_str(), "false") || EqualNoCase(v.c_str(), "0")); }

// Starts from the server's defaults, the first four fields in this order in the initialisers
// below; ReadOptions then overwrites what the name asks for.
struct LoadSettings {
    uint32_t mipLevels;
    bool reduce16;
    bool uncompressed;
    uint32_t maxSize;
    int frames = 1;
    int cube = -1; // -1 absent
    // Like cube: -1 when not given, otherwise 0 or 1. LoadTexture needs the difference between
    // absent and false.
    int volume = -1;
};

// Splits "file<options>" into the file name (its first 255 characters) and the options.
void SplitName(const char* name, std::string* file, std::string* options)
{
    // "wall.dds<mips=2>" gives "wall.dds" and "mips=2>". The closing bracket stays in the options,
    // where FindOption takes it as the end of a value.
    const char* lt = std::strchr(name, '<');
    *file = lt ? std::string(name, size_t(lt - name)) : std::string(name);
    if (file->size() > 255)
        file->resize(255);
    *options = lt ? std::string(lt + 1) : std::string();
}

// Options that are not found leave their setting alone. The shapes flag admits cube and volume,
// which a solid colour texture has no use for.
void ReadOptions(const std::string& options, LoadSettings* s, bool shapes)
{
    if (options.empty())
        return;
    std::string v;
    const char* o = options.c_str();
    // The two exclude each other: frames is not looked for once mips has been found.
    if (FindOption(o, "mips", "GetMipsParameter", &v))
        s->mipLevels = uint32_t(MipsValue(v));
    else if (FindOption(o, "frames", "GetMipsParameter", &v))
        s->frames = MipsValue(v) - 1;
    if (FindOption(o, "bit32", "GetBoolParameter", &v))
        s->reduce16 = !BoolValue(v);
    if (!shapes)
        return;
    // With cube present, even as false, volume is not looked for and stays -1.
    if (FindOption(o, "cube", "GetBoolParameter", &v))
        s->cube = BoolValue(v);
    else if (FindOption(o, "volume", "GetBoolParameter", &v))
        s->volume = BoolValue(v);
}

} // namespace

// The text serves as its own option name, so the search matches at its start and the value follows
// its first '='. "mips=3" gives 4; null leaves the value empty and gives 1.
int GetMipsParameter(const char* option)
{
    std::string v;
    FindOption(option, option ? option : "", "GetMipsParameter", &v);
    return MipsValue(v);
}

// Works like GetMipsParameter: "cube=0" gives false, and null gives true because the empty value
// is not a word for false.
bool GetBoolParameter(const char* option)
{
    std::string v;
    FindOption(option, option ? option : "", "GetBoolParameter", &v);
    return BoolValue(v);
}

// Changes the defaults that LoadTexture and CreateSolidTexture read when they make a texture; no
// texture already in the table is touched here. The first two kinds are stored negated.
void RenderServer::SetTextureParameter(int kind, int value)
{
    switch (kind) {
    case TEXPARAM_ALLOW_32BIT: m_bTex16Bit = !value; break;
    case TEXPARAM_ALLOW_COMPRESSED: m_bTexUncompressed = !value; break;
    // Shares its field with TEXPARAM_MIP_LEVELS, so the later of two such calls wins. 0 is the
    // full chain, 1 the top level alone.
    case TEXPARAM_FULL_MIPS: m_wTexMipLevels = value ? 0 : 1; break;
    case TEXPARAM_MIP_LEVELS: m_wTexMipLevels = uint16_t(value); break;
    case TEXPARAM_MAX_SIZE: m_dwTexMaxSize = uint32_t(value); break;
    default: break;
    }
}

// Undoes the negations of SetTextureParameter. An unknown kind leaves *value as the caller had it.
void RenderServer::GetTextureParameter(int kind, int* value) const
{
    if (!ZINT_CHECK(value))
        return;
    switch (kind) {
    case TEXPARAM_ALLOW_32BIT: *value = !m_bTex16Bit; break;
    case TEXPARAM_ALLOW_COMPRESSED: *value = !m_bTexUncompressed; break;
    // Every count other than 1 reads as true: after TEXPARAM_MIP_LEVELS with 4 this returns 1.
    case TEXPARAM_FULL_MIPS: *value = m_wTexMipLevels != 1; break;
    case TEXPARAM_MIP_LEVELS: *value = m_wTexMipLevels; break;
    case TEXPARAM_MAX_SIZE: *value = int(m_dwTexMaxSize); break;
    default: break;
    }
}

// Finds or loads a texture and gives the caller one hold on it. m_nRefCount counts the holders
// beyond the first, which is why the lists print it plus 1. A failed load returns null and adds
// nothing to the table, so a later call tries again.
Texture* RenderServer::LoadTexture(const char* name)
{
    if (!name || !*name)
        return nullptr;
    std::string full = name;
    // Host absolute paths (resolved names) carry no alias.
    if (!std::strchr(name, ':') && name[0] != '/')
        full = "game:" + full;
    std::string file, options;
    SplitName(full.c_str(), &file, &options);
    // The options are not part of the key. If the file is already loaded, its texture is returned
    // as it was first made, whatever options this name carries.
    const std::string key = ResolvePath(file.c_str());
    if (Texture* t = m_Textures_Table.FindValue(key.c_str())) {
        ++t->m_nRefCount;
        return t;
    }
    LoadSettings s{m_wTexMipLevels, m_bTex16Bit, m_bTexUncompressed, m_dwTexMaxSize};
    ReadOptions(options, &s, true);

    Texture* texture = nullptr;
    if (s.cube == 1) {
        auto* cube = new TextureCUBE();
        // A failed cube or volume ends the load; there is no fall back to a flat texture of the
        // same file.
        if (!cube->Create(key.c_str(), s.uncompressed, s.reduce16, s.maxSize, s.mipLevels)) {
            delete cube;
            return nullptr;
        }
        texture = cube;
    } else if (s.cube == -1 && s.volume == 1) {
        auto* volume = new TextureVolume();
        if (!volume->Create(key.c_str(), s.uncompressed, s.reduce16, s.maxSize, s.mipLevels)) {
            delete volume;
            return nullptr;
        }
        texture = volume;
    }
    const size_t dot = key.rfind('.');
    // Tries a .3dc file in place of a .bmp one when device flag and console variable allow it:
    // "wall.bmp" becomes "wall.3dc". The length test makes sure that three characters follow the
    // dot. If the file can't be loaded, texture stays null and the original name is loaded below.
    if (!texture && (m_dwFlags & RS_FLAG_3DC) && r_use3dc.GetBool() && dot != std::string::npos &&
        key.size() - dot - 1 >= 3 && EqualNoCase(key.substr(dot + 1, 3).c_str(), "bmp")) {
        std::string name3dc = key.substr(0, dot + 1) + "3dc";
        if (name3dc.size() > 511)
            name3dc.resize(511);
        auto* t = new Texture2D();
        if (t->Create(name3dc.c_str(), s.uncompressed, s.reduce16, s.maxSize, s.mipLevels)) {
            t->m_wFlags |= TEXFLAG_FROM_3DC;
            texture = t;
        } else {
            delete t;
        }
    }
    if (!texture) {
        if (s.frames >= 2) {
            auto* anim = new TextureAnim();
            if (!anim->Load(key.c_str(), s.frames)) {
                delete anim;
                return nullptr;
            }
            texture = anim;
        } else {
            auto* t = new Texture2D();
            if (!t->Create(key.c_str(), s.uncompressed, s.reduce16, s.maxSize, s.mipLevels)) {
                delete t;
                return nullptr;
            }
            texture = t;
        }
    }
    // Filed under the key of the requested file even if a .3dc file supplied the data, so the next
    // request for the .bmp name finds it.
    texture->SetName(key.c_str());
    texture->m_wFlags |= TEXFLAG_REGISTERED;
    m_Textures_Table.Add(key.c_str(), texture);
    return texture;
}

// Shares the table with the file textures, but its key is the name as given, without alias or path
// resolution. An existing entry is returned as it is; the colours passed are then not looked at.
Texture* RenderServer::CreateSolidTexture(const char* name, uint32_t color, uint32_t edge)
{
    if (!name)
        return nullptr;
    std::string key, options;
    SplitName(name, &key, &options);
    if (Texture* t = m_Textures_Table.FindValue(key.c_str())) {
        ++t->m_nRefCount;
        return t;
    }
    LoadSettings s{m_wTexMipLevels, m_bTex16Bit, m_bTexUncompressed, m_dwTexMaxSize};
    ReadOptions(options, &s, false);
    auto* t = new Texture2D();
    if (!t->CreateSolid(color, edge, s.uncompressed, s.reduce16, s.maxSize, s.mipLevels)) {
        delete t;
        return nullptr;
    }
    t->SetName(key.c_str());
    t->m_wFlags |= TEXFLAG_REGISTERED;
    m_Textures_Table.Add(key.c_str(), t);
    return t;
}

void RenderServer::PrintTextureList(OutputDevice* device) const
{
    if (!device)
        return;
    device->Printf("Textures list:");
    device->Printf("---------------------------------");
    int i = 0;
    m_Textures_Table.ForEach([&](ListStack<Texture>::Node* node) {
        const Texture* t = node->value;
        // Numbers start at 1, and the count shown includes the first holder, so a texture with a
        // single user prints ref(1).
        device->Printf("%d. %s : ref(%d). size(%d bytes)", ++i, t->GetName(), t->m_nRefCount + 1, int(t->m_dwByteSize));
    });
    device->Printf("---------------------------------");
}

// Collects bare pointers without taking a hold on them. A maxHolders of 0 or less and a negative
// minSize switch their test off: (1, 65536) finds textures with one holder and at least 65536
// bytes.
void RenderServer::GetTextureList(std::vector<Texture*>& out, int maxHolders, int minSize) const
{
    out.clear();
    m_Textures_Table.ForEach([&](ListStack<Texture>::Node* node) {
        Texture* t = node->value;
        if ((maxHolders <= 0 || t->m_nRefCount + 1 <= maxHolders) && (minSize < 0 || int64_t(t->m_dwByteSize) >= minSize))
            out.push_back(t);
    });
}

// Reloads the named texture, or with null the whole table. The stages are cleared in both cases,
// so callers have to bind their textures again.
void RenderServer::ReloadTextures(const char* name)
{
    // Every stage: a reloaded texture must not stay bound under its old device texture.
    for (uint32_t stage = 0; stage < RS_MAXSTAGES; ++stage)
        if (m_Textures[stage]) {
            if (m_pd3dDevice)
                m_pd3dDevice->SetTexture(stage, nullptr);
            // Both records are cleared together with the device stage, so they do not go on naming
            // a texture that is no longer bound.
            m_Textures[stage] = nullptr;
            m_D3DTextures[stage] = nullptr;
        }
    if (name) {
        if (Texture* t = m_Textures_Table.FindValue(ResolvePath(name)))
            t->ReloadIfChanged();
        return;
    }
    // The list is gathered first, so that the reloads run outside the walk over the table.
    std::vector<Texture*> all;
    GetTextureList(all, 0, -1);
    for (Texture* t : all)
        t->ReloadIfChanged();
}

// Takes the entry out of the table without deleting the texture here. The search goes by pointer
// and not by name. While the server is being destroyed the table is left alone.
void RenderServer::RemoveTexture(Texture* t)
{
    if (m_dwFlags & RS_FLAG_DESTROYING)
        return;
    if (!ZINT_CHECK(t))
        return;
    ListStack<Texture>::Node* found = nullptr;
    m_Textures_Table.ForEach([&](ListStack<Texture>::Node* node) {
        if (!found && node->value == t)
            found = node;
    });
    // Done after the walk, so that no node is removed while ForEach is still stepping through the
    // list.
    if (found)
        m_Textures_Table.Remove(found);
}

// ---- TextureArray

void TextureArray::Clear()
{
    // An owning array gives back its hold on each texture; one that does not own merely forgets
    // the pointers. The slots are nulled either way, so that no later call finds an old pointer in
    // them.
    for (int i = 0; i < m_numTextures; ++i) {
        if (m_bOwns && m_Textures[i])
            m_Textures[i]->Release();
        m_Textures[i] = nullptr;
    }
    m_numTextures = 0;
}

// Drops the present contents even when the number stays the same. The new slots start out empty,
// and 0 or less leaves an empty array.
void TextureArray::SetNumTextures(int n)
{
    if (m_numTextures)
        Clear();
    if (n <= 0)
        return;
    ZINT_ASSERT_TEXT(n <= MAX_NUM_TEXTURES, "number <= MAX_NUM_TEXTURES");
    m_numTextures = n < MAX_NUM_TEXTURES ? n : MAX_NUM_TEXTURES;
}

bool TextureArray::SetTexture(int i, const char* name)
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_numTextures, "i >= 0 && i < m_numTextures"))
        return false;
    if (m_bOwns && m_Textures[i]) {
        // Keeps the loaded texture if the name equals its stored one, which for file textures is
        // the resolved path. Another spelling of the same file takes the way through LoadTexture.
        if (name && EqualNoCase(name, m_Textures[i]->GetName()))
            return true;
        m_Textures[i]->Release();
        m_Textures[i] = nullptr;
    }
    if (!name) {
        m_Textures[i] = nullptr;
        return true;
    }
    // The hold that LoadTexture gives becomes the array's own. A failed load leaves the slot null
    // and returns false.
    m_Textures[i] = g_pRenderSg ? g_pRenderSg->LoadTexture(name) : nullptr;
    return m_Textures[i] != nullptr;
}

bool TextureArray::SetLoadedTexture(int i, Texture* texture)
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < m_numTextures, "i >= 0 && i < m_numTextures"))
        return false;
    if (m_Textures[i] == texture)
        return true;
    // An owning array takes its own hold, so the caller keeps the one it had. The new texture is
    // counted before the old one is let go.
    if (m_bOwns && texture)
        ++texture->m_nRefCount;
    if (m_bOwns && m_Textures[i])
        m_Textures[i]->Release();
    m_Textures[i] = texture;
    return true;
}

bool TextureArray::AddTexture(const char* name)
{
    if (m_numTextures) {
        if (!ZINT_CHECK_TEXT(m_numTextures + 1 <= MAX_NUM_TEXTURES, "(m_numTextures+1) <= MAX_NUM_TEXTURES"))
            return false;
        // The slot is nulled before SetTexture sees it, as that would release whatever pointer an
        // owning array has there.
        m_Textures[m_numTextures++] = nullptr;
    } else {
        SetNumTextures(1);
    }
    // The new slot remains if the load fails; the array is then one longer, with a null at its
    // end.
    return SetTexture(m_numTextures - 1, name);
}

// ---- console

namespace {
void ShowTextures(ParseArgs& args, OutputDevice* device, int)
{
    if (!g_pRenderSg)
        return;
    // Argument 0 is the command itself, so a count of 1 means that no filter was given. "showtex 1
    // 65536" lists the textures with one holder and at least 65536 bytes.
    if (args.GetNumArgs() <= 1) {
        g_pRenderSg->PrintTextureList(device);
        return;
    }
    std::vector<Texture*> list;
    g_pRenderSg->GetTextureList(list, args.GetInt(1), args.GetNumArgs() > 2 ? args.GetInt(2) : -1);
    if (!device)
        return;
    int i = 0;
    for (const Texture* t : list)
        device->Printf("%d. %s : ref(%d). size(%d bytes)", ++i, t->GetName(), t->m_nRefCount + 1, int(t->m_dwByteSize));
}
ConCommand g_ShowTexCommand("showtex", ShowTextures, "List the loaded textures: showtex [max holders] [min size]");
} // namespace

} // namespace Zint
