// Scene files through Assimp (SceneFile.h gives the mapping).
#include "Platform/modelhost/SceneFile.h"

#include "Platform/modelhost/AssimpScene.h"

#include "Platform/modelhost/PlugIn.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/modelhost/SideBySide.h"
#include "Platform/modelhost/Skin.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "Platform/win32/ShellFolders.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

#include <pthread.h>

namespace Zint::Host {

namespace {

// A parameter of a material attribute from a scene file, before it becomes a parameter block.
struct AttribParam {
    std::string name;
    int type = TYPE_STRING;
    std::vector<ParamValue> values;
    bool table = false;
};
using AttribParams = std::map<std::string, std::vector<AttribParam>>;  // by attribute name

bool IsUserPropKey(const std::string& key)
{
    return Ascii::StartsWithNoCase(key, "Zmf.") || Ascii::EqualsNoCase(key, "Lod") || Ascii::EqualsNoCase(key, "LodBase");
}

// Whole numbers below 1e9 in size print without a point or exponent, so 3.0 becomes "3"; the bound
// also keeps the cast within long long. Infinities and NaN fail the first test and go through
// snprintf, where nine digits are enough to read a 32-bit float back exactly.
std::string FormatFloat(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9)
        return std::to_string((long long)v);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The text of a metadata value, or false for kinds that do not make a property.
bool MetadataText(const aiMetadataEntry& e, std::string& out)
{
    switch (e.mType) {
    case AI_BOOL: out = *static_cast<const bool*>(e.mData) ? "true" : "false"; return true;
    case AI_INT32: out = std::to_string(*static_cast<const int32_t*>(e.mData)); return true;
    case AI_UINT64: out = std::to_string(*static_cast<const uint64_t*>(e.mData)); return true;
    case AI_FLOAT: out = FormatFloat(*static_cast<const float*>(e.mData)); return true;
    case AI_DOUBLE: out = FormatFloat(*static_cast<const double*>(e.mData)); return true;
    case AI_AISTRING: out = static_cast<const aiString*>(e.mData)->C_Str(); return true;
    case AI_AIVECTOR3D: {
        const auto* v = static_cast<const aiVector3D*>(e.mData);
        out = FormatFloat(v->x) + " " + FormatFloat(v->y) + " " + FormatFloat(v->z);
        return true;
    }
    default: return false;
    }
}

// Turns the two escapes back into control characters, so "a&cr;&lf;b" becomes "a", CR, LF, "b".
// Each search resumes after the inserted text, so a replacement is not scanned again.
std::string Unescape3dsText(std::string s)
{
    auto replace = [&](const std::string& from, const std::string& to) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };
    replace("&cr;", "\r");
    replace("&lf;", "\n");
    return s;
}

// The JSON text of a glTF 2 file (the JSON chunk of a binary one); false when the file is not glTF
// or cannot be read.
bool GltfJsonText(const std::string& path, std::string& text)
{
    std::ifstream in(HostPath(path), std::ios::binary);
    if (!in)
        return false;
    char magic[4] = {};
    in.read(magic, 4);
    if (in.gcount() == 4 && std::memcmp(magic, "glTF", 4) == 0) {
        uint32_t head[4] = {};
        in.read(reinterpret_cast<char*>(head), 16);  // version, length, chunk length, chunk type
        // The JSON chunk has to come first: head[3] must be the glTF chunk type for JSON, and a
        // chunk longer than the length stated for the whole file is refused.
        if (in.gcount() != 16 || head[3] != 0x4E4F534Au || head[2] > head[1])
            return false;
        // The chunk length is held against the real file length before the buffer is sized by it,
        // so a short file with a huge stated length does not cause a huge allocation. When the
        // file length cannot be had (negative), only the read count below decides.
        const int64_t size = HostFileLength(path.c_str());
        if (size >= 0 && int64_t(head[2]) > size)
            return false;
        text.resize(head[2]);
        in.read(text.data(), std::streamsize(text.size()));
        return size_t(in.gcount()) == text.size();
    }
    // JSON text starts with "{" after blanks; other files are not read further.
    in.clear();
    // The stream is cleared before the seek because a file under four bytes has left it in a
    // failed state, in which seekg does nothing.
    in.seekg(0);
    char c = 0;
    while (in.get(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
    }
    if (!in || c != '{')
        return false;
    in.seekg(0);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The deepest nesting of arrays and objects in JSON text (strings skipped).
size_t GltfJsonDepth(std::string_view text)
{
    // Counts without parsing, so the text may be malformed: a closer with nothing open is ignored.
    // For "[[1],{}]" the depth runs 1, 2, 1, 2, 1, 0 and the result is 2.
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string and brackets after it are still skipped.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Deeper JSON than this is refused before Assimp, whose reader recurses once a level.
constexpr size_t kGltfMaxJsonDepth = 1000;

// The material "extras" of a glTF 2 file, by material index (empty when the file is not glTF or
// has none). Problems with the JSON only leave the extras out: Assimp has read the file.
std::vector<nlohmann::json> GltfMaterialExtras(const std::string& path)
{
    std::vector<nlohmann::json> out;
    std::string text;
    if (!GltfJsonText(path, text) || GltfJsonDepth(text) > kGltfMaxJsonDepth)
        return out;
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("materials") || !doc["materials"].is_array())
        return out;
    // Each material gets an entry, a null one when it has no extras, so that position i here stays
    // material i of the file; Materials indexes with it directly.
    for (const auto& m : doc["materials"])
        out.push_back(m.is_object() && m.contains("extras") ? m["extras"] : nlohmann::json());
    return out;
}

// "Zmf.<attribute>.<parameter>" split; false for other keys.
bool SplitAttribKey(std::string key, std::string& attrib, std::string& param)
{
    // Assimp puts "$raw." before properties it passes on unread. "$raw.Zmf.Physics.mass" gives
    // attribute "Physics" and parameter "mass". Only the first dot after the prefix splits, so
    // "Zmf.A.b.c" gives "A" and "b.c".
    if (Ascii::StartsWithNoCase(key, "$raw."))
        key = key.substr(5);
    if (!Ascii::StartsWithNoCase(key, "Zmf."))
        return false;
    const size_t dot = key.find('.', 4);
    if (dot == std::string::npos || dot == 4 || dot + 1 >= key.size())
        return false;
    attrib = key.substr(4, dot - 4);
    param = key.substr(dot + 1);
    return true;
}

// Adds one JSON value as a parameter, or nothing at all when it, or one element of an array, is an
// object, a nested array or null. Elements must share one type, except that whole and fractional
// numbers mix as floats: [1, 2.5, 3] becomes the float table 1, 2.5, 3, while [true, 1] and [1,
// "a"] are dropped. An empty array becomes a float table with no entries.
void AddJsonParam(AttribParams& params, const std::string& attrib, const std::string& name, const nlohmann::json& v)
{
    AttribParam p;
    p.name = name;
    auto one = [&](const nlohmann::json& x, ParamValue& pv, int& type) {
        if (x.is_boolean()) {
            type = TYPE_BOOL, pv.i = x.get<bool>() ? 1 : 0;
        } else if (x.is_number_integer()) {
            type = TYPE_INT, pv.i = int(x.get<long long>());
        } else if (x.is_number()) {
            type = TYPE_FLOAT, pv.f = x.get<float>();
        } else if (x.is_string()) {
            type = TYPE_STRING, pv.s = x.get<std::string>();
        } else {
            return false;
        }
        return true;
    };
    if (v.is_array()) {
        p.table = true;
        int type = -1;
        for (const auto& x : v) {
            ParamValue pv;
            int t = TYPE_STRING;
            if (!one(x, pv, t))
                return;
            // A table of numbers where some are not whole is a float table.
            if (type == TYPE_INT && t == TYPE_FLOAT) {
                for (ParamValue& q : p.values)
                    q.f = float(q.i);
                type = TYPE_FLOAT;
            }
            if (type == TYPE_FLOAT && t == TYPE_INT)
                pv.f = float(pv.i), t = TYPE_FLOAT;
            if (type >= 0 && type != t)
                return;
            type = t;
            p.values.push_back(pv);
        }
        p.type = type < 0 ? TYPE_FLOAT : type;
    } else {
        ParamValue pv;
        if (!one(v, pv, p.type))
            return;
        p.values.push_back(pv);
    }
    params[attrib].push_back(std::move(p));
}

// Takes a material property whose key names an attribute; keys of other forms and texture
// properties (a semantic other than 0) are passed over. The value joins a list under the
// attribute's name, so parameters keep the order in which they are added.
void AddMaterialProperty(AttribParams& params, const aiMaterialProperty& prop)
{
    std::string attrib, name;
    if (prop.mSemantic != 0 || !SplitAttribKey(prop.mKey.C_Str(), attrib, name))
        return;
    AttribParam p;
    p.name = name;
    switch (prop.mType) {
    case aiPTI_String: {
        // Assimp stores a string property as a 32-bit length, the characters and a closing zero,
        // so five bytes is the smallest valid one. The length is checked against the bytes behind
        // it before the copy.
        if (prop.mDataLength < 5)
            return;
        uint32_t len = 0;
        std::memcpy(&len, prop.mData, 4);
        if (len > prop.mDataLength - 4)
            return;
        ParamValue v;
        v.s.assign(prop.mData + 4, len);
        p.type = TYPE_STRING;
        p.values.push_back(v);
        break;
    }
    case aiPTI_Float:
    case aiPTI_Double: {
        const size_t size = prop.mType == aiPTI_Float ? 4 : 8;
        // The count comes from the byte length. One value makes a single parameter, none or
        // several make a table, so 12 bytes of floats are a table of 3.
        const size_t n = prop.mDataLength / size;
        for (size_t i = 0; i < n; ++i) {
            ParamValue v;
            if (size == 4)
                std::memcpy(&v.f, prop.mData + i * 4, 4);
            else {
                double d;
                std::memcpy(&d, prop.mData + i * 8, 8);
                v.f = float(d);
            }
            p.values.push_back(v);
        }
        p.type = TYPE_FLOAT;
        p.table = n != 1;
        break;
    }
    case aiPTI_Integer: {
        const size_t n = prop.mDataLength / 4;
        for (size_t i = 0; i < n; ++i) {
            ParamValue v;
            std::memcpy(&v.i, prop.mData + i * 4, 4);
            p.values.push_back(v);
        }
        p.type = TYPE_INT;
        p.table = n != 1;
        break;
    }
    default:
        return;
    }
    params[attrib].push_back(std::move(p));
}

// Makes one attribute per map entry, each with a single block in which parameter i of the list has
// id i. The description is complete before AddParamBlock takes it, and the values are filled in
// afterwards through the same ids.
void AttachAttributes(Mtl* mtl, const AttribParams& params)
{
    for (const auto& [name, list] : params) {
        // The class of a loaded plug-in of that name gives the attribute its identity.
        Class_ID cid(0, 0);
        // cid stays (0, 0) when no class matches. The loop does not stop at a match, so with
        // several matching classes the last in the directory gives the id.
        const ClassDirectory& dir = ClassDirectory::Get();
        for (int i = 0; i < dir.Count(); ++i) {
            ClassDesc* d = dir.At(i);
            if (d->SuperClassID() != CUST_ATTRIB_CLASS_ID)
                continue;
            // InternalName exists only on ClassDesc2; for other descriptors the cast gives null
            // and only the class name is compared.
            const auto* d2 = dynamic_cast<ClassDesc2*>(d);
            if (Ascii::EqualsNoCase(d->ClassName() ? d->ClassName() : "", name) ||
                (d2 && d2->InternalName() && Ascii::EqualsNoCase(d2->InternalName(), name)))
                cid = d->ClassID();
        }
        auto attrib = std::make_unique<GenericCustAttrib>(cid, name);
        ParamBlockDesc2 desc;
        desc.id = 0;
        desc.int_name = "params";
        for (size_t i = 0; i < list.size(); ++i)
            desc.Add(ParamID(i), list[i].name, list[i].type, list[i].table);
        IParamBlock2* pb = attrib->AddParamBlock(desc);
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].table)
                pb->Append(ParamID(i), int(list[i].values.size()), list[i].values.data());
            else if (!list[i].values.empty())
                *pb->Entry(ParamID(i), 0) = list[i].values[0];
        }
        mtl->AllocCustAttribContainer()->AppendCustAttrib(std::move(attrib));
    }
}

// A name for a file: letters, digits, '.', '-', '_' and bytes above ASCII kept, others '_'.
std::string EmbeddedImageFileName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += u >= 0x80 || std::isalnum(u) || c == '.' || c == '-' || c == '_' ? c : '_';
    }
    // Leading dots are stripped, so a name such as ".." cannot stand for a directory and falls
    // back to "image". The cut to 120 bytes is made before the caller adds the extension.
    while (!out.empty() && out.front() == '.')
        out.erase(out.begin());
    return out.empty() ? std::string("image") : out.substr(0, 120);
}

// The bytes of an embedded image as a file: compressed data as it is (the extension from the
// format hint), texels as an uncompressed 32-bit TGA.
bool EmbeddedImageBytes(const aiTexture& t, std::string& bytes, std::string& ext)
{
    if (t.mHeight == 0) {
        // A height of 0 is Assimp's mark for compressed data, and mWidth is then the size in
        // bytes, not in pixels.
        if (!t.pcData || t.mWidth == 0)
            return false;
        bytes.assign(reinterpret_cast<const char*>(t.pcData), t.mWidth);
        ext.clear();
        for (size_t i = 0; i < sizeof t.achFormatHint && t.achFormatHint[i]; ++i)
            if (std::isalnum(static_cast<unsigned char>(t.achFormatHint[i])))
                ext += char(std::tolower(static_cast<unsigned char>(t.achFormatHint[i])));
        if (ext.empty() || ext == "jpeg")
            ext = ext.empty() ? "bin" : "jpg";
        return true;
    }
    // The TGA header stores width and height in 16 bits each, so larger images are refused; a
    // width of 300 is written as the bytes 44 and 1.
    if (!t.pcData || t.mWidth > 65535 || t.mHeight > 65535)
        return false;
    const uint8_t head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(t.mWidth), uint8_t(t.mWidth >> 8),
                              uint8_t(t.mHeight), uint8_t(t.mHeight >> 8), 32, 0x28};  // top-left origin, 8 alpha bits
    bytes.assign(reinterpret_cast<const char*>(head), sizeof head);
    bytes.reserve(sizeof head + size_t(t.mWidth) * t.mHeight * 4);
    for (size_t i = 0; i < size_t(t.mWidth) * t.mHeight; ++i) {
        const aiTexel& x = t.pcData[i];
        bytes += char(x.b), bytes += char(x.g), bytes += char(x.r), bytes += char(x.a);
    }
    ext = "tga";
    return true;
}

// Writes an embedded image out as a file named after the image (or `fallback`) in the user's cache
// folder, in a folder named by the bytes' hash so equal names of different images never meet; an
// equal file already there is used as it is. The file's full path, or "" when it cannot be written.
std::string WriteEmbeddedImage(const aiTexture& t, const std::string& fallback)
{
    std::string bytes, ext;
    if (!EmbeddedImageBytes(t, bytes, ext))
        return {};
    std::string folder;
    if (!GetCacheFolder(folder))
        return {};
    // FNV-1a over the bytes: the same image gives the same folder on each run, which is what lets
    // a later load find its file again.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // The stem drops any folder and extension the image name had. A name that begins with "*" is
    // only an index inside the scene file, so the caller's fallback replaces it, as it does an
    // empty one.
    std::string stem = std::filesystem::path(t.mFilename.C_Str()).stem().string();
    if (stem.empty() || stem[0] == '*')
        stem = fallback;
    const std::filesystem::path dir = std::filesystem::path(folder) / "zint" / "images" / hex;
    const std::string file = (dir / (EmbeddedImageFileName(stem) + "." + ext)).string();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (HostFileLength(file.c_str()) == int64_t(bytes.size())) {
        std::vector<uint8_t> old;
        if (HostReadFile(file.c_str(), old, bytes.size()) && std::memcmp(old.data(), bytes.data(), bytes.size()) == 0)
            return file;
    }
    return SafeSaveBytes(file, bytes.data(), bytes.size()) ? file : std::string();
}

// Turns one Assimp scene into host nodes, objects and materials in a fixed order. Convert indexes
// names and checks the numbers, then makes the materials, then the nodes, which note meshes and
// skins as jobs. The meshes are filled next, the skins take their weights through the vertex
// remaps this leaves behind, and animation comes last. The Assimp scene is only borrowed and must
// outlive the call, while what is created belongs to the host scene.
class AssimpConverter {
public:
    AssimpConverter(const aiScene& s, HostScene& scene, const std::string& path) : m_s(s), m_scene(scene), m_path(path) {}
    bool Convert(std::string& error);

private:
    // False (with the reason) for a vertex position or node transform that is not finite.
    bool FiniteGeometry(std::string& error) const;
    Matrix3 ToHost(const aiMatrix4x4& col) const;
    // Y-up files turn a quarter about X: (1, 2, 3) becomes (1, -3, 2), so the file's up axis lands
    // on Z. Z-up files pass unchanged.
    Point3 ToHost(const aiVector3D& v) const { return m_zUp ? Point3(v.x, v.y, v.z) : Point3(v.x, -v.z, v.y); }
    // Scale factors follow their axes but take no sign: (1, 2, 3) becomes (1, 3, 2).
    Point3 ScaleToHost(const aiVector3D& v) const { return m_zUp ? Point3(v.x, v.y, v.z) : Point3(v.x, v.z, v.y); }
    Quat ToHost(const aiQuaternion& q) const;
    void Materials();
    Mtl* NodeMaterial(const aiNode& n);
    void Nodes(const aiNode& n, INode* parent);
    Object* MeshObject(const aiNode& n, INode* node);
    using SkinMeshes = std::vector<std::pair<const aiMesh*, std::vector<uint32_t>>>;
    // The node's meshes as one host mesh; the remaps of the meshes with bones go to `skinMeshes`.
    void FillMesh(const aiNode& n, Mesh& mesh, SkinMeshes* skinMeshes) const;
    // Every mesh object's mesh, filled side by side once the nodes exist.
    void FillMeshes();
    void SetTransform(INode* node, const aiNode& n);
    void Animation();
    Quat CameraFix(const aiNode& n) const;

    const aiScene& m_s;
    HostScene& m_scene;
    std::string m_path;
    bool m_zUp = false;
    std::vector<Mtl*> m_mtls;  // by Assimp material index; null for the default material
    // Keyed by the ordered material list, so nodes that use the same materials in the same order
    // share one MultiMtl.
    std::map<std::vector<Mtl*>, MultiMtl*> m_multis;
    // The first node made with a name keeps it; bones and animation channels find their nodes
    // here.
    std::unordered_map<std::string, INode*> m_byName;
    std::set<std::string> m_bones, m_animated;
    std::unordered_map<std::string, const aiCamera*> m_cameras;
    std::unordered_map<std::string, const aiLight*> m_lights;
    std::unordered_map<const INode*, Quat> m_fix;  // cameras and lights: their look axes
    struct SkinJob {
        INode* node;
        const aiNode* src;
        SkinMeshes meshes;  // with their vertex remaps
        SkinModifier* skin;
    };
    std::vector<SkinJob> m_skins;
    struct MeshJob {
        const aiNode* src;
        Mesh* mesh;
        int skin;  // index in m_skins, -1 for none
    };
    std::vector<MeshJob> m_meshJobs;
};

Matrix3 AssimpConverter::ToHost(const aiMatrix4x4& c) const
{
    // Row vectors: the transpose of the column matrix, then the axes changed on both sides.
    Matrix3 m({c.a1, c.b1, c.c1}, {c.a2, c.b2, c.c2}, {c.a3, c.b3, c.c3}, {c.a4, c.b4, c.c4});
    if (m_zUp)
        return m;
    // With row vectors, a takes (x, y, z) to (x, -z, y), the same turn as ToHost for points, and
    // ai is its inverse. The product goes from host axes to file axes, applies the transform and
    // comes back.
    const Matrix3 a({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0});
    const Matrix3 ai({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 0});
    return ai * m * a;
}

Quat AssimpConverter::ToHost(const aiQuaternion& q) const
{
    const aiMatrix3x3 r = q.GetMatrix();
    aiMatrix4x4 c(r);
    return QuatFromMatrix(ToHost(c));
}

// Gives the turn that points a camera or light along the axes its file states. The Z row runs
// against the look direction, so the object looks down its own -Z. In a Y-up file, look (0, 0, -1)
// and up (0, 1, 0) become z = (0, -1, 0) and y = (0, 0, 1), hence x = (1, 0, 0), a quarter turn
// about X. Other nodes and point lights get the identity.
Quat AssimpConverter::CameraFix(const aiNode& n) const
{
    aiVector3D look(0, 0, -1), up(0, 1, 0);
    const std::string name = n.mName.C_Str();
    if (auto it = m_cameras.find(name); it != m_cameras.end())
        look = it->second->mLookAt, up = it->second->mUp;
    else if (auto lt = m_lights.find(name); lt != m_lights.end() && lt->second->mType != aiLightSource_POINT)
        look = lt->second->mDirection, up = lt->second->mUp;
    else
        return Quat();
    const Point3 y = ToHost(up).Normalize(), z = (-ToHost(look)).Normalize();
    Point3 x = (y ^ z).Normalize();
    // Up and look are parallel here, or one of them is zero, so no frame can be built. Otherwise z
    // ^ x serves as the middle row instead of y, since the file's up need not be at right angles
    // to the look direction.
    if (x.LengthSquared() == 0)
        return Quat();
    return QuatFromMatrix(Matrix3(x, z ^ x, z, {}));
}

bool AssimpConverter::FiniteGeometry(std::string& error) const
{
    for (unsigned i = 0; i < m_s.mNumMeshes; ++i) {
        const aiMesh* m = m_s.mMeshes[i];
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const aiVector3D& p = m->mVertices[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                error = m_path + ": mesh '" + m->mName.C_Str() + "' vertex " + std::to_string(v) + ": a position that is not a number (" +
                        FormatFloat(p.x) + " " + FormatFloat(p.y) + " " + FormatFloat(p.z) + ")";
                return false;
            }
        }
    }
    std::vector<const aiNode*> open{m_s.mRootNode};
    while (!open.empty()) {
        const aiNode* n = open.back();
        open.pop_back();
        const aiMatrix4x4& t = n->mTransformation;
        for (int k = 0; k < 16; ++k)
            if (!std::isfinite(t[k / 4][k % 4])) {
                error = m_path + ": node '" + n->mName.C_Str() + "': a transform that is not a number";
                return false;
            }
        for (unsigned c = 0; c < n->mNumChildren; ++c)
            open.push_back(n->mChildren[c]);
    }
    return true;
}

bool AssimpConverter::Convert(std::string& error)
{
    // Both values are optional metadata. Z is taken as up only for UpAxis 2 with a sign of 1 or
    // none; other files are handled as Y-up. This must be settled before the first ToHost call.
    if (m_s.mMetaData) {
        int32_t up = 1, sign = 1;
        if (m_s.mMetaData->Get("UpAxis", up) && up == 2 && (!m_s.mMetaData->Get("UpAxisSign", sign) || sign == 1))
            m_zUp = true;
    }
    m_scene.SetSourceFile(m_path);
    // The name sets and maps are filled before the first node is made, because Nodes and
    // SetTransform choose by name what a node becomes. With equal camera or light names the last
    // one stays.
    for (unsigned i = 0; i < m_s.mNumMeshes; ++i)
        for (unsigned b = 0; b < m_s.mMeshes[i]->mNumBones; ++b)
            m_bones.insert(m_s.mMeshes[i]->mBones[b]->mName.C_Str());
    for (unsigned i = 0; i < m_s.mNumCameras; ++i)
        m_cameras[m_s.mCameras[i]->mName.C_Str()] = m_s.mCameras[i];
    for (unsigned i = 0; i < m_s.mNumLights; ++i)
        m_lights[m_s.mLights[i]->mName.C_Str()] = m_s.mLights[i];
    if (m_s.mNumAnimations > 0)
        for (unsigned c = 0; c < m_s.mAnimations[0]->mNumChannels; ++c)
            m_animated.insert(m_s.mAnimations[0]->mChannels[c]->mNodeName.C_Str());
    if (!m_s.mRootNode) {
        error = "the scene has no nodes";
        return false;
    }
    if (!FiniteGeometry(error))
        return false;
    Materials();
    // The file's root becomes the scene root only when it carries nothing of its own.
    const aiNode& root = *m_s.mRootNode;
    // An animated root counts as carrying something, because its channel needs a node to bind to.
    // A root kept this way becomes a child of the scene root.
    const bool plainRoot = root.mNumMeshes == 0 && (!root.mMetaData || root.mMetaData->mNumProperties == 0) &&
                           root.mTransformation.IsIdentity() && !m_animated.count(root.mName.C_Str());
    if (plainRoot)
        for (unsigned i = 0; i < root.mNumChildren; ++i)
            Nodes(*root.mChildren[i], nullptr);
    else
        Nodes(root, nullptr);
    // Runs after the last node is made: by then m_skins no longer grows, so the workers may hold
    // pointers into it. The loop below needs the remaps this leaves.
    FillMeshes();
    // Skins once every bone node exists.
    for (SkinJob& job : m_skins) {
        std::vector<std::vector<SkinModifier::Weight>> weights;
        // Read before Animation() replaces any controller, so this is the pose of the file's node
        // transforms, not that of the first animation key.
        const Matrix3 meshWorld = job.node->GetNodeTM(0);
        size_t points = 0;
        for (auto& [mesh, remap] : job.meshes)
            for (uint32_t r : remap)
                points = std::max<size_t>(points, size_t(r) + 1);
        weights.assign(points, {});
        // Each host point takes the weights of the first file vertex welded into it (in mesh and
        // vertex order); the other vertices at that position would give the same bones again.
        std::vector<std::pair<uint32_t, uint32_t>> owner(points, {UINT32_MAX, UINT32_MAX});  // mesh, vertex
        // A cube corner may be three file vertices at one position, say 0, 8 and 16 of the first
        // mesh, all remapped to point 0. owner[0] is then (0, 0), and the weights listed for 8 and
        // 16 are passed over below.
        for (size_t j = 0; j < job.meshes.size(); ++j) {
            const std::vector<uint32_t>& remap = job.meshes[j].second;
            for (size_t v = 0; v < remap.size(); ++v)
                if (owner[remap[v]].first == UINT32_MAX)
                    owner[remap[v]] = {uint32_t(j), uint32_t(v)};
        }
        for (size_t j = 0; j < job.meshes.size(); ++j) {
            const auto& [mesh, remap] = job.meshes[j];
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone* bone = mesh->mBones[b];
                // A bone whose name matches no node has nothing to follow and is left out together
                // with its weights.
                auto it = m_byName.find(bone->mName.C_Str());
                if (it == m_byName.end())
                    continue;
                // The bone's world transform at the bind: the mesh's world times the inverse offset.
                aiMatrix4x4 inv = bone->mOffsetMatrix;
                inv.Inverse();
                const Matrix3 bind = ToHost(inv) * meshWorld;
                const int index = job.skin->AddBone(it->second, bind);
                for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                    const aiVertexWeight& vw = bone->mWeights[w];
                    if (vw.mVertexId >= remap.size())
                        continue;
                    const uint32_t p = remap[vw.mVertexId];
                    if (owner[p] != std::pair<uint32_t, uint32_t>(uint32_t(j), vw.mVertexId))
                        continue;
                    // A bone that names a vertex twice counts once.
                    const bool again = std::any_of(weights[p].begin(), weights[p].end(),
                                                   [index](const SkinModifier::Weight& x) { return x.bone == index; });
                    if (!again)
                        weights[p].push_back({index, vw.mWeight});
                }
            }
        }
        job.skin->SetSkinInitTM(job.node, meshWorld);
        job.skin->SetWeights(job.node, std::move(weights));
    }
    Animation();
    return true;
}

void AssimpConverter::Materials()
{
    const std::vector<nlohmann::json> extras = GltfMaterialExtras(m_path);
    const std::filesystem::path folder = std::filesystem::path(HostPath(m_path)).parent_path();
    for (unsigned i = 0; i < m_s.mNumMaterials; ++i) {
        const aiMaterial* am = m_s.mMaterials[i];
        aiString name;
        am->Get(AI_MATKEY_NAME, name);
        // Assimp adds a material of this name for meshes that have none. It stays in m_mtls as
        // null, so that the indices still match the file's.
        if (i + 1 == m_s.mNumMaterials && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0) {
            m_mtls.push_back(nullptr);
            continue;
        }
        StdMat* m = NewDefaultStdMat(m_scene);
        m->SetName(name.length ? name.C_Str() : "Material #" + std::to_string(i + 1));
        aiColor4D c;
        if (am->Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS || am->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS)
            m->SetDiffuse({c.r, c.g, c.b}, 0);
        if (am->Get(AI_MATKEY_COLOR_AMBIENT, c) == AI_SUCCESS)
            m->SetAmbient({c.r, c.g, c.b}, 0);
        if (am->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS)
            m->SetSpecular({c.r, c.g, c.b}, 0);
        float f = 0;
        // Shininess is brought from a scale of 0 to 100 to one of 0 to 1: 25 gives 0.25, and 250
        // is held at 1.
        if (am->Get(AI_MATKEY_SHININESS, f) == AI_SUCCESS)
            m->SetShininess(std::clamp(f / 100.0f, 0.0f, 1.0f), 0);
        if (am->Get(AI_MATKEY_SHININESS_STRENGTH, f) == AI_SUCCESS)
            m->SetShinStr(std::clamp(f, 0.0f, 1.0f), 0);
        if (am->Get(AI_MATKEY_OPACITY, f) == AI_SUCCESS)
            m->SetOpacity(std::clamp(f, 0.0f, 1.0f), 0);
        int twoSided = 0;
        if (am->Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided)
            m->SetTwoSided(true);
        struct Slot {
            aiTextureType type;
            int id;
        };
        // The order is a priority. Two types may feed one slot, and the loop skips a slot that is
        // already filled, so base colour goes before diffuse and normals before height.
        const Slot slots[] = {{aiTextureType_BASE_COLOR, ID_DI}, {aiTextureType_DIFFUSE, ID_DI},
                              {aiTextureType_SPECULAR, ID_SP},   {aiTextureType_EMISSIVE, ID_SI},
                              {aiTextureType_NORMALS, ID_BU},    {aiTextureType_HEIGHT, ID_BU},
                              {aiTextureType_REFLECTION, ID_RL}, {aiTextureType_OPACITY, ID_OP},
                              {aiTextureType_AMBIENT, ID_AM}};
        for (const Slot& s : slots) {
            aiString file;
            unsigned uv = 0;
            if (m->GetSubTexmap(s.id) || am->GetTexture(s.type, 0, &file, nullptr, &uv) != AI_SUCCESS)
                continue;
            // p changes on the way while file keeps the text of the scene file, which is what
            // GetEmbeddedTexture has to be asked with.
            std::string p = file.C_Str();
            // Paths relative to the scene file become full paths, as the host keeps them.
            if (!p.empty() && p[0] != '*' && !HostIsAbsolute(p))
                p = (folder / std::filesystem::path(p)).lexically_normal().string();
            // An image the file carries (named "*<n>", or by a file name that is not there) is written
            // out so the material names a real file.
            if (const aiTexture* embedded = p.empty() || (p[0] != '*' && HostFileExists(p.c_str())) ? nullptr : m_s.GetEmbeddedTexture(file.C_Str())) {
                static const char* const kSlotNames[] = {"ambient", "diffuse", "specular", "shininess", "strength", "selfillum",
                                                         "opacity", "filter", "bump", "reflection", "refraction"};
                const char* slot = s.id >= 0 && s.id < int(std::size(kSlotNames)) ? kSlotNames[s.id] : "map";
                const std::string written = WriteEmbeddedImage(*embedded, m->GetName() + "_" + slot);
                if (!written.empty())
                    p = written;
            }
            auto* bm = m_scene.Make<BitmapTex>();
            bm->SetName(std::filesystem::path(p).filename().string());
            bm->SetMapName(p);
            // UV sets count from 0 in the file and from 1 in the host, where FillMesh puts the
            // vertex colours in channel 0.
            bm->SetMapChannel(int(uv) + 1);
            m->SetSubTexmap(s.id, bm);
        }
        // Attributes come from two sources, the material's own properties and, for glTF, its
        // extras. Both add to the same map, so an attribute named alike in both becomes one
        // attribute with the parameters from the extras last.
        AttribParams params;
        for (unsigned p = 0; p < am->mNumProperties; ++p)
            AddMaterialProperty(params, *am->mProperties[p]);
        if (i < extras.size() && extras[i].is_object())
            for (const auto& [key, value] : extras[i].items()) {
                std::string attrib, param;
                if (SplitAttribKey(key, attrib, param))
                    AddJsonParam(params, attrib, param, value);
            }
        AttachAttributes(m, params);
        m_scene.Materials().Add(m);
        m_mtls.push_back(m);
    }
}

// Collects the distinct materials of the node's meshes in order of first use: meshes with A, B, A
// give {A, B}. FillMesh numbers the face materials by the same rule, so the two must change
// together. Null stands for the default material: beside others it takes a slot of its own, alone
// it leaves the node without a material.
Mtl* AssimpConverter::NodeMaterial(const aiNode& n)
{
    std::vector<Mtl*> list;
    for (unsigned i = 0; i < n.mNumMeshes; ++i) {
        const aiMesh* mesh = m_s.mMeshes[n.mMeshes[i]];
        Mtl* m = mesh->mMaterialIndex < m_mtls.size() ? m_mtls[mesh->mMaterialIndex] : nullptr;
        if (std::find(list.begin(), list.end(), m) == list.end())
            list.push_back(m);
    }
    if (list.empty() || (list.size() == 1 && !list[0]))
        return nullptr;
    if (list.size() == 1)
        return list[0];
    // The reference is null for a new list; storing through it lets the next node with this list
    // reuse the material, which keeps the first node's name.
    MultiMtl*& multi = m_multis[list];
    if (!multi) {
        multi = NewDefaultMultiMtl(m_scene, int(list.size()));
        multi->SetName(std::string(n.mName.C_Str()) + " materials");
        for (size_t i = 0; i < list.size(); ++i)
            multi->SetSubMtl(int(i), list[i]);
        m_scene.Materials().Add(multi);
    }
    return multi;
}

// Writes the node's rest transform as position, rotation and scale at time 0. The camera turn is
// remembered in m_fix because Animation may replace the rotation controller and must then apply
// the same turn to each key.
void AssimpConverter::SetTransform(INode* node, const aiNode& n)
{
    const Matrix3 local = ToHost(n.mTransformation);
    AffineParts parts;
    decomp_affine(local, &parts);
    const Quat fix = CameraFix(n);
    if (!fix.IsIdentity())
        m_fix[node] = fix;
    Control* tm = node->GetTMController();
    tm->GetPositionController()->SetValue(0, parts.t);
    tm->GetRotationController()->SetValue(0, fix * parts.q);
    // f is the sign that decomp_affine takes out of a mirroring transform; multiplied into the
    // stretch factors it keeps the mirror.
    tm->GetScaleController()->SetValue(0, ScaleValue(parts.k * parts.f, parts.u));
}

// Makes the host node for n, then its object, then its children by calling itself. The first match
// decides the object: meshes, a camera of that name, a light, a bone, and a dummy for the rest. A
// node with meshes therefore stays a mesh even when a camera shares its name.
void AssimpConverter::Nodes(const aiNode& n, INode* parent)
{
    const std::string name = n.mName.C_Str();
    INode* node = m_scene.CreateNode(name, parent);
    if (!m_byName.count(name))
        m_byName[name] = node;
    SetTransform(node, n);
    // User properties.
    std::string props;
    if (n.mMetaData) {
        aiString udp;
        // The "UDP3DSMAX" text comes first and the chosen metadata follows as "key = value" lines.
        // "a = 1" with an integer Lod of 2 gives "a = 1", CR LF, "Lod = 2"; the break is added
        // only after text that does not already end in a line feed.
        if (n.mMetaData->Get("UDP3DSMAX", udp))
            props = Unescape3dsText(udp.C_Str());
        for (unsigned i = 0; i < n.mMetaData->mNumProperties; ++i) {
            const std::string key = n.mMetaData->mKeys[i].C_Str();
            std::string value;
            if (!IsUserPropKey(key) || !MetadataText(n.mMetaData->mValues[i], value))
                continue;
            if (!props.empty() && props.back() != '\n')
                props += "\r\n";
            props += key + " = " + value;
        }
    }
    node->SetUserPropBuffer(props);
    // The object.
    Object* obj = nullptr;
    if (n.mNumMeshes > 0) {
        obj = MeshObject(n, node);
        node->SetMtl(NodeMaterial(n));
    } else if (auto it = m_cameras.find(name); it != m_cameras.end()) {
        auto* cam = m_scene.Make<GenCamera>(false);
        // Assimp stores half the opening angle, hence the doubling; a camera without one gets 45
        // degrees.
        cam->SetFOV(0, it->second->mHorizontalFOV > 0 ? 2 * it->second->mHorizontalFOV : 0.7853982f);
        obj = cam;
    } else if (auto lt = m_lights.find(name); lt != m_lights.end()) {
        const aiLight* l = lt->second;
        auto* light = m_scene.Make<GenLight>(l->mType == aiLightSource_DIRECTIONAL ? LightType::Directional
                                             : l->mType == aiLightSource_SPOT      ? LightType::Spot
                                                                                   : LightType::Omni);
        // Colour and strength are split: (2, 1, 0.5) becomes colour (1, 0.5, 0.25) with intensity
        // 2. The floor of 1e-6 keeps a black light from dividing by zero.
        const float top = std::max({l->mColorDiffuse.r, l->mColorDiffuse.g, l->mColorDiffuse.b, 1e-6f});
        light->color = {l->mColorDiffuse.r / top, l->mColorDiffuse.g / top, l->mColorDiffuse.b / top};
        light->intensity = top;
        if (l->mType == aiLightSource_SPOT)
            light->hotspot = l->mAngleInnerCone, light->falloff = l->mAngleOuterCone;
        obj = light;
    } else if (m_bones.count(name)) {
        obj = m_scene.Make<BoneObject>();
    } else {
        obj = m_scene.Make<DummyObject>();
    }
    // MeshObject has already set the derived object on a skinned node; other nodes get theirs
    // here.
    if (!node->GetObjectRef())
        node->SetObjectRef(obj);
    for (unsigned i = 0; i < n.mNumChildren; ++i)
        Nodes(*n.mChildren[i], node);
}

// Makes the object now with an empty mesh and notes a job for FillMeshes. The mesh pointer stays
// good because the scene owns the object on the heap from Adopt on. When any mesh has bones, the
// object is wrapped in an IDerivedObject that carries the skin modifier, and the mesh job names
// its skin by index because m_skins may still grow and move.
Object* AssimpConverter::MeshObject(const aiNode& n, INode* node)
{
    auto tri = std::make_unique<TriObject>();
    Mesh* mesh = &tri->mesh;
    bool boned = false;
    for (unsigned i = 0; i < n.mNumMeshes; ++i)
        boned = boned || m_s.mMeshes[n.mMeshes[i]]->mNumBones > 0;
    Object* obj = m_scene.Adopt(std::move(tri));
    if (!boned) {
        m_meshJobs.push_back({&n, mesh, -1});
        return obj;
    }
    auto* skin = m_scene.Make<SkinModifier>();
    auto* derived = m_scene.Make<IDerivedObject>(obj);
    derived->AddModifier(skin);
    derived->SetNode(node);
    m_skins.push_back({node, &n, {}, skin});
    m_meshJobs.push_back({&n, mesh, int(m_skins.size() - 1)});
    node->SetObjectRef(derived);
    return derived;
}

void AssimpConverter::FillMeshes()
{
    const size_t count = m_meshJobs.size();
    auto fill = [this](size_t i) {
        const MeshJob& job = m_meshJobs[i];
        FillMesh(*job.src, *job.mesh, job.skin >= 0 ? &m_skins[size_t(job.skin)].meshes : nullptr);
    };
    // Each mesh is its own: the workers share only the scene they read.
    SideBySide(count, fill);
}

// Builds one host mesh in a single pass over the node's meshes. Positions are welded across all of
// them, map vertices are not: a cube of 24 file vertices gives 8 points but 24 map vertices in
// each channel it has. The vertex and face arrays are sized for the worst case first and cut to
// the kept counts at the end, so raw pointers into them hold throughout the pass.
void AssimpConverter::FillMesh(const aiNode& n, Mesh& mesh, SkinMeshes* skinMeshes) const
{
    // Materials of the node's meshes, in the order NodeMaterial gives them.
    std::vector<const Mtl*> order;
    for (unsigned i = 0; i < n.mNumMeshes; ++i) {
        const aiMesh* m = m_s.mMeshes[n.mMeshes[i]];
        const Mtl* mtl = m->mMaterialIndex < m_mtls.size() ? m_mtls[m->mMaterialIndex] : nullptr;
        if (std::find(order.begin(), order.end(), mtl) == order.end())
            order.push_back(mtl);
    }
    // Positions are welded by their bits through an open-addressed table of vertex indices.
    struct PosKey {
        uint32_t x, y, z;
        bool operator==(const PosKey&) const = default;
    };
    // The bits mixed through to the low ones the table uses (float bits of round numbers end in zeros).
    auto posHash = [](const PosKey& k) {
        uint64_t h = (uint64_t(k.x) << 32 | k.y) * 0x9E3779B97F4A7C15ull ^ uint64_t(k.z) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 29));
    };
    // A slot holds its key beside the vertex, so that a probe reads one place.
    struct WeldSlot {
        PosKey key;
        uint32_t vertex;  // index + 1, 0 for an empty slot
    };
    std::vector<WeldSlot> weldSlots;
    // The file's normals, converted once, and whether each agrees with itself (a zero one does not).
    std::vector<Point3> fileNormals;
    std::vector<uint8_t> selfSame;
    bool haveNormals = true;
    unsigned channels = 0;
    bool colours = false;
    size_t totalFaces = 0, totalVerts = 0;
    for (unsigned i = 0; i < n.mNumMeshes; ++i) {
        const aiMesh* m = m_s.mMeshes[n.mMeshes[i]];
        channels = std::max(channels, m->GetNumUVChannels());
        colours = colours || m->HasVertexColors(0);
        totalFaces += m->mNumFaces;
        totalVerts += m->mNumVertices;
        // One mesh without normals switches the smoothing regions off for the whole node, and its
        // faces then keep group 1.
        haveNormals = haveNormals && m->HasNormals();
    }
    // A power of two lets a mask replace the remainder, and at least twice as many slots as
    // vertices means a probe meets an empty slot in the end: 10 vertices give 32 slots.
    size_t slots = 16;
    while (slots < totalVerts * 2)
        slots *= 2;
    weldSlots.assign(slots, WeldSlot{});
    // Smoothing regions, joined while the faces are read: faces whose file normals agree at a shared
    // vertex are one region. Each vertex keeps a chain of heads, the first corner (its face and normal)
    // of every normal that agreed with no earlier head; a corner joins the face of the first head it
    // agrees with. Corners come to a vertex in face order, so the regions depend on the file alone.
    auto same = [](const Point3& a, const Point3& b) { return a % b > 0.9999f * std::sqrt(a.LengthSquared() * b.LengthSquared()); };
    struct Head {
        // normal is an index into fileNormals, face is a face of the head's region, and next leads
        // to the vertex's next head, kNone at the end.
        uint32_t normal, face, next;
        bool selfSame;  // its normal agrees with itself
    };
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> firstHead;
    std::vector<Head> heads;
    std::vector<uint32_t> parent;
    std::vector<uint8_t> rank;  // at most log2 of the faces
    if (haveNormals) {
        fileNormals.resize(totalVerts);
        selfSame.resize(totalVerts);
        firstHead.assign(totalVerts, kNone);
        heads.reserve(totalVerts + totalVerts / 8);
        parent.resize(totalFaces);
        rank.assign(totalFaces, 0);
    }
    uint32_t* const up = parent.data();
    uint8_t* const rk = rank.data();
    auto find = [up](uint32_t x) {
        // Path halving: each step links a face to its grandparent, so with 3 under 2 under 1 a
        // search from 3 links 3 to 1 and ends there.
        while (up[x] != x)
            x = up[x] = up[up[x]];
        return x;
    };
    // Two roots joined by rank; the root of the joined region.
    auto link = [up, rk](uint32_t a, uint32_t b) {
        // The root of lower rank goes under the other, which keeps the trees shallow; the rank
        // grows only when both were equal.
        if (rk[a] < rk[b])
            std::swap(a, b);
        up[b] = a;
        rk[a] = uint8_t(rk[a] + (rk[a] == rk[b] ? 1 : 0));
        return a;
    };
    mesh.verts.resize(totalVerts);
    Point3* const vertOut = mesh.verts.data();
    uint32_t vertCount = 0, normalCount = 0;
    mesh.faces.resize(totalFaces);
    Face* const faceOut = mesh.faces.data();
    size_t faceCount = 0, joins = 0;  // faces kept, regions joined into others
    std::vector<MeshMap> maps(size_t(channels) + 1);
    for (size_t c = 0; c < maps.size(); ++c) {
        maps[c].supported = c == 0 ? colours : true;
        if (maps[c].supported) {
            maps[c].tv.reserve(totalVerts + n.mNumMeshes);
            maps[c].tf.resize(totalFaces);
        }
    }
    for (unsigned i = 0; i < n.mNumMeshes; ++i) {
        const aiMesh* m = m_s.mMeshes[n.mMeshes[i]];
        const Mtl* mtl = m->mMaterialIndex < m_mtls.size() ? m_mtls[m->mMaterialIndex] : nullptr;
        const MtlID matId = MtlID(std::find(order.begin(), order.end(), mtl) - order.begin());
        std::vector<uint32_t> remap(m->mNumVertices);
        const uint32_t normalBase = normalCount;
        if (haveNormals) {
            Point3* const normalOut = fileNormals.data() + normalBase;
            uint8_t* const selfOut = selfSame.data() + normalBase;
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                normalOut[v] = ToHost(m->mNormals[v]);
                selfOut[v] = same(normalOut[v], normalOut[v]) ? 1 : 0;
            }
            normalCount += m->mNumVertices;
        }
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const Point3 p = ToHost(m->mVertices[v]);
            PosKey key;
            // The key is the bits, not the value: there is no tolerance, and 0.0 and -0.0 stay
            // apart.
            std::memcpy(&key.x, &p.x, 4), std::memcpy(&key.y, &p.y, 4), std::memcpy(&key.z, &p.z, 4);
            // Linear probing with wrap-around. The search ends at the same key, which welds the
            // vertex, or at an empty slot, which makes a new point. The table serves all meshes of
            // the node, so equal positions in different meshes become one point too.
            size_t slot = posHash(key) & (slots - 1);
            while (weldSlots[slot].vertex != 0 && !(weldSlots[slot].key == key))
                slot = (slot + 1) & (slots - 1);
            if (weldSlots[slot].vertex == 0) {
                vertOut[vertCount] = p;
                weldSlots[slot] = {key, ++vertCount};
            }
            remap[v] = weldSlots[slot].vertex - 1;
        }
        // Map vertices: one per file vertex of each channel (a mesh without the channel uses one zero
        // vertex of its own).
        // The supported maps' faces, their first vertex of this mesh and whether the mesh has them.
        struct MapFaces {
            TVFace* out;
            uint32_t base;
            bool has;
        };
        MapFaces mapFaces[AI_MAX_NUMBER_OF_TEXTURECOORDS + 1];
        size_t mapCount = 0;
        for (size_t c = 0; c < maps.size(); ++c) {
            if (!maps[c].supported)
                continue;
            std::vector<UVVert>& tv = maps[c].tv;
            const uint32_t base = uint32_t(tv.size());
            const bool has = c == 0 ? m->HasVertexColors(0) : m->HasTextureCoords(unsigned(c - 1));
            mapFaces[mapCount++] = {maps[c].tf.data(), base, has};
            if (!has) {
                // A map has to cover each face of the node, so a mesh without this channel points
                // its faces at this one vertex, white for colours and zero for UVs.
                tv.push_back(c == 0 ? Point3(1, 1, 1) : Point3());
                continue;
            }
            tv.resize(base + size_t(m->mNumVertices));
            UVVert* const out = tv.data() + base;
            for (unsigned v = 0; v < m->mNumVertices; ++v)
                if (c == 0)
                    out[v] = {m->mColors[0][v].r, m->mColors[0][v].g, m->mColors[0][v].b};
                else
                    out[v] = {m->mTextureCoords[c - 1][v].x, m->mTextureCoords[c - 1][v].y, m->mTextureCoords[c - 1][v].z};
        }
        const uint32_t nv = m->mNumVertices;
        const uint32_t* const toHost = remap.data();
        const Point3* const normals = fileNormals.data();
        uint32_t* const heads0 = firstHead.data();
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            const aiFace& af = m->mFaces[f];
            // Faces that are not triangles, and below those with an index out of range, are
            // skipped before a face number is taken, so the kept faces stay without gaps and in
            // file order.
            if (af.mNumIndices != 3)
                continue;
            const uint32_t i0 = af.mIndices[0], i1 = af.mIndices[1], i2 = af.mIndices[2];
            if (i0 >= nv || i1 >= nv || i2 >= nv)
                continue;
            const uint32_t fi = uint32_t(faceCount++);
            Face& face = faceOut[fi];
            face.setVerts(toHost[i0], toHost[i1], toHost[i2]);
            face.setMatID(matId);
            face.setSmGroup(1);
            for (size_t c = 0; c < mapCount; ++c) {
                const MapFaces& mf = mapFaces[c];
                if (mf.has)
                    mf.out[fi].setTVerts(mf.base + i0, mf.base + i1, mf.base + i2);
                else
                    mf.out[fi].setTVerts(mf.base, mf.base, mf.base);
            }
            if (!haveNormals)
                continue;
            // The face starts as a region of its own; `region` follows the root of the region it joins.
            up[fi] = fi;
            uint32_t region = fi;
            const uint32_t corners[3] = {i0, i1, i2};
            for (int k = 0; k < 3; ++k) {
                const uint32_t normal = normalBase + corners[k];
                const Point3& np = normals[normal];
                // at points to the link itself, first the vertex's entry in firstHead and then a
                // next field, so when nothing matches it is the place where the new head must be
                // hung.
                uint32_t* at = &heads0[face.v[k]];
                bool joined = false;
                for (; *at != kNone; at = &heads[*at].next) {
                    Head& h = heads[*at];
                    // same accepts normals up to about 0.8 degrees apart (cosine 0.9999), whatever
                    // their lengths. For a file vertex met again the stored flag saves the
                    // computation.
                    if (h.normal == normal ? h.selfSame : same(normals[h.normal], np)) {
                        // The head keeps the root it found: the next corner there starts its walk at it.
                        const uint32_t r = find(h.face);
                        h.face = r;
                        // Take two triangles that share an edge with equal normals: face 1 finds
                        // the head of face 0, link puts 1 under 0, region becomes 0 and joins 1.
                        // At the second shared corner r is already 0 and nothing changes.
                        if (r != region) {
                            region = link(r, region);
                            // Each join leaves one region fewer, so the number of regions is the
                            // faces minus the joins; the test further down uses this to spot a
                            // single region.
                            ++joins;
                        }
                        joined = true;
                        break;
                    }
                }
                // The link is written before the push, because push_back may move heads and at can
                // point into it.
                if (!joined) {
                    *at = uint32_t(heads.size());
                    heads.push_back({normal, fi, kNone, selfSame[normal] != 0});
                }
            }
        }
        // Convert needs the remap only for meshes with bones. It can be moved out here because the
        // faces that read it through toHost are done.
        if (m->mNumBones > 0 && skinMeshes)
            skinMeshes->push_back({m, std::move(remap)});
    }
    mesh.verts.resize(vertCount);
    mesh.faces.resize(faceCount);
    for (size_t c = 0; c < maps.size(); ++c)
        if (maps[c].supported) {
            maps[c].tf.resize(faceCount);
            mesh.Map(int(c)) = std::move(maps[c]);
        }

    // Smoothing groups: regions that meet at a vertex get different bits.
    const size_t nf = mesh.faces.size();
    // One region (every face joined into it) keeps the first bit every face has.
    if (haveNormals && nf > 0 && joins + 1 < nf) {
        // Regions meeting at a vertex conflict; greedy colours of the 32 bits.
        std::vector<uint32_t> bits(nf, 0);  // by region root (a face), 0 until coloured
        // Roots are settled only now, since a later face could still join earlier regions.
        std::vector<uint32_t> root(nf);
        for (size_t f = 0; f < nf; ++f)
            root[f] = find(uint32_t(f));
        // A vertex of one region (the most) needs nothing more; the regions of the others, sorted.
        const size_t nv = mesh.verts.size();
        std::vector<uint32_t> firstRegion(nv, kNone);
        std::vector<uint8_t> several(nv, 0);
        bool anySeveral = false;
        for (size_t f = 0; f < nf; ++f)
            for (uint32_t v : mesh.faces[f].v) {
                if (firstRegion[v] == kNone)
                    firstRegion[v] = root[f];
                else if (firstRegion[v] != root[f])
                    several[v] = 1, anySeveral = true;
            }
        std::unordered_map<uint32_t, std::set<uint32_t>> conflicts;
        if (anySeveral) {
            std::vector<std::pair<uint32_t, uint32_t>> at;  // vertex, region
            for (size_t f = 0; f < nf; ++f)
                for (uint32_t v : mesh.faces[f].v)
                    if (several[v])
                        at.push_back({v, root[f]});
            // Sorting puts the regions of one vertex side by side and unique drops repeats: (5,
            // 2), (5, 0), (5, 2) become (5, 0), (5, 2), which makes regions 0 and 2 conflict in
            // both directions.
            std::sort(at.begin(), at.end());
            at.erase(std::unique(at.begin(), at.end()), at.end());
            for (size_t i = 0; i < at.size();) {
                size_t j = i;
                while (j < at.size() && at[j].first == at[i].first)
                    ++j;
                for (size_t x = i; x < j; ++x)
                    for (size_t y = i; y < j; ++y)
                        if (x != y)
                            conflicts[at[x].second].insert(at[y].second);
                i = j;
            }
        }
        for (size_t f = 0; f < nf; ++f) {
            const uint32_t r = root[f];
            // The first face of a region picks its bit and the rest reuse it. Neighbours without a
            // bit yet add 0 to used; they avoid this one when their turn comes.
            if (bits[r] == 0) {
                uint32_t used = 0;
                if (auto c = conflicts.find(r); c != conflicts.end())
                    for (uint32_t o : c->second)
                        used |= bits[o];
                uint32_t bit = 1;
                // Takes the lowest free bit: neighbours with 1 and 2 give used = 3 and the result
                // 4. With all 32 taken the shift runs out to 0 and the region falls back to 1.
                while (bit && (used & bit))
                    bit <<= 1;
                bits[r] = bit ? bit : 1u;
            }
            mesh.faces[f].setSmGroup(bits[r]);
        }
    }
}

void AssimpConverter::Animation()
{
    const int tpf = GetTicksPerFrame();
    if (m_s.mNumAnimations == 0) {
        m_scene.SetAnimRange(Interval(0, 100 * tpf));
        return;
    }
    const aiAnimation* anim = m_s.mAnimations[0];
    // Key times are in the file's own ticks; without a stated rate they count as 25 a second, so
    // key time 50 is second 2.
    const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
    auto toTicks = [&](double t) { return SecToTicks(t / tps); };
    const TimeValue end = toTicks(anim->mDuration);
    // Rounds up to whole frames so that the end lies inside the range: with 160 ticks a frame, an
    // end at 500 gives (500 + 159) / 160 = 4 frames, a range of 0 to 640. The least is one frame.
    const int frames = std::max(1, int((end + tpf - 1) / tpf));
    m_scene.SetAnimRange(Interval(0, frames * tpf));
    // Only the first animation is read. A controller is replaced only when the channel has keys of
    // its kind; otherwise the rest value from SetTransform stays.
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
        const aiNodeAnim* ch = anim->mChannels[c];
        auto it = m_byName.find(ch->mNodeName.C_Str());
        if (it == m_byName.end())
            continue;
        INode* node = it->second;
        Control* tm = node->GetTMController();
        // The same turn as in the rest pose; without it an animated camera would look along
        // another axis than a still one.
        const Quat fix = m_fix.count(node) ? m_fix[node] : Quat();
        if (ch->mNumPositionKeys > 0) {
            auto pos = std::make_unique<KeyController>(ValueKind::Position, KeyInterp::Linear);
            for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) {
                ILinPoint3Key key;
                key.time = toTicks(ch->mPositionKeys[k].mTime);
                key.val = ToHost(ch->mPositionKeys[k].mValue);
                pos->AppendKey(&key);
            }
            tm->SetPositionController(std::move(pos));
        }
        if (ch->mNumRotationKeys > 0) {
            auto rot = std::make_unique<KeyController>(ValueKind::Rotation, KeyInterp::Linear);
            Quat prev;
            for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) {
                ILinRotKey key;
                key.time = toTicks(ch->mRotationKeys[k].mTime);
                key.val = fix * ToHost(ch->mRotationKeys[k].mValue);
                // Keep neighbouring keys on the same side so the interpolation takes the short way.
                if (k > 0 && QuatDot(prev, key.val) < 0)
                    key.val = -key.val;
                prev = key.val;
                rot->AppendKey(&key);
            }
            tm->SetRotationController(std::move(rot));
        }
        if (ch->mNumScalingKeys > 0) {
            auto scale = std::make_unique<KeyController>(ValueKind::Scale, KeyInterp::Linear);
            for (unsigned k = 0; k < ch->mNumScalingKeys; ++k) {
                ILinScaleKey key;
                key.time = toTicks(ch->mScalingKeys[k].mTime);
                key.val = ScaleValue(ScaleToHost(ch->mScalingKeys[k].mValue));
                scale->AppendKey(&key);
            }
            tm->SetScaleController(std::move(scale));
        }
    }
}

}  // namespace

// Has to run before ReadFile. The first property works together with aiProcess_SortByPType in
// AssimpReadFlags, which splits meshes by primitive kind so that those of points and lines can be
// dropped.
void ConfigureAssimpImporter(Assimp::Importer& importer)
{
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // One node per FBX model: pivots go into the node's transform, not into helper nodes.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
}

unsigned AssimpReadFlags() { return aiProcess_Triangulate | aiProcess_SortByPType; }

namespace {

// Runs `work` on a thread with a stack of `bytes` (Assimp's readers and the node walk recurse once a
// level of the file); false when no such thread can start.
bool SceneAssimpOnLargeStack(size_t bytes, const std::function<void()>& work)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    // The chain stops at the first failure, so the work does not start on a thread with the
    // default stack size.
    const bool started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                         pthread_create(&thread, &attr, [](void* arg) -> void* {
                             (*static_cast<const std::function<void()>*>(arg))();
                             return nullptr;
                         }, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    // The join lets the thread use a pointer to work and references to the caller's locals: they
    // stay in scope until it has ended.
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

bool SceneAssimpReadAndConvert(const std::string& path, HostScene& scene, std::string& error)
{
    std::string json;
    // Assimp's recursion over the JSON happens inside ReadFile, so the depth has to be measured on
    // the raw text first. Files that are not glTF fail GltfJsonText and go straight on.
    if (GltfJsonText(path, json) && GltfJsonDepth(json) > kGltfMaxJsonDepth) {
        error = path + ": the glTF JSON nests deeper than " + std::to_string(kGltfMaxJsonDepth) + " levels";
        return false;
    }
    json = {};
    Assimp::Importer importer;
    ConfigureAssimpImporter(importer);
    // The importer owns the scene it returns, so the conversion has to finish before the importer
    // leaves scope.
    const aiScene* s = importer.ReadFile(HostPath(path), AssimpReadFlags());
    if (!s) {
        error = path + ": " + importer.GetErrorString();
        return false;
    }
    if (s->mFlags & AI_SCENE_FLAGS_INCOMPLETE) {
        error = path + ": the file holds no complete scene";
        return false;
    }
    return ConvertAssimpScene(*s, scene, path, error);
}

}  // namespace

bool LoadSceneWithAssimp(const std::string& path, HostScene& scene, std::string& error)
{
    bool ok = false;
    auto work = [&] {
        // An exception that left the thread's function would end the process, so it is caught here
        // and becomes an error text; ok is then still false.
        try {
            ok = SceneAssimpReadAndConvert(path, scene, error);
        } catch (const std::exception& e) {
            error = path + ": " + e.what();
        }
    };
    // The stack is 256 MiB (256 << 20 bytes). ok and error are written on the other thread and
    // read here only after it was joined.
    if (!SceneAssimpOnLargeStack(size_t(256) << 20, work)) {
        error = path + ": no thread to read the file on";
        return false;
    }
    return ok;
}

// Converts a scene that is already in memory. It runs on the caller's stack, and Nodes calls
// itself once a level, so a deep tree needs room there.
bool ConvertAssimpScene(const aiScene& s, HostScene& scene, const std::string& path, std::string& error)
{
    // Comes before the conversion because Animation computes the range with GetTicksPerFrame,
    // which follows the process-wide frame rate.
    scene.MakeCurrent();
    AssimpConverter converter(s, scene, path);
    return converter.Convert(error);
}

// Chooses the reader by the extension alone, without regard to case: .zscene text goes to
// LoadSceneText, other files go to Assimp. The source path is set here for the text form, as
// Convert does for the other.
bool LoadSceneFile(const std::string& path, HostScene& scene, std::string& error)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    if (Ascii::EqualsNoCase(ext, ".zscene")) {
        std::ifstream in(HostPath(path), std::ios::binary);
        if (!in) {
            error = path + ": cannot open the file";
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        scene.SetSourceFile(path);
        return LoadSceneText(text, path, scene, error);
    }
    return LoadSceneWithAssimp(path, scene, error);
}

}  // namespace Zint::Host
