// The text form written (SceneFile.h): what the host's importers make and the exporters read back.
#include "Platform/modelhost/SceneFile.h"

#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace Zint::Host {

namespace {

// A word in quotes; a line break (which would end the statement) becomes a blank.
std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        // A quote or backslash inside the word gets a backslash before it, so the closing quote
        // stays the only bare one: a"b is written as "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\r' || c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

// Nine significant digits are enough to tell any two floats apart, so a finite value survives the
// trip through text: 0.1f is written as 0.100000001. Infinities and NaNs come out as words here,
// which is why table and parameter values go through Exact instead.
std::string Num(float f)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

std::string Point(const Point3& p) { return Num(p.x) + " " + Num(p.y) + " " + Num(p.z); }

// A table value: the number when it reads back to the same bits, else its bit pattern.
std::string Exact(float f)
{
    const std::string n = Num(f);
    const float back = std::strtof(n.c_str(), nullptr);
    // The bytes are compared rather than the values, because == would call 0 and -0 equal and a
    // NaN unequal to itself.
    if (std::isfinite(f) && std::memcmp(&back, &f, 4) == 0)
        return n;
    uint32_t bits;
    // Anything that fails the round trip keeps its exact bits: positive infinity becomes
    // bits:7f800000. memcpy reads them without breaking the aliasing rules.
    std::memcpy(&bits, &f, 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "bits:%08x", bits);
    return buf;
}

// Padded to eight digits, so 0x1F is written as 0x0000001F.
std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// The attribute's blocks with every parameter that holds plain values (references are left out).
std::string AttribText(const CustAttrib& a, const char* indent)
{
    std::string out = std::string(indent) + "attrib " + Quote(a.ClassName()) + " " + Hex(a.ClassID().PartA()) + " " +
                      Hex(a.ClassID().PartB()) + "\n";
    for (int b = 0; b < a.NumParamBlocks(); ++b) {
        const IParamBlock2* pb = a.GetParamBlock(b);
        out += std::string(indent) + " block " + std::to_string(pb->ID()) + " " + Quote(pb->GetDesc().int_name) + "\n";
        for (const ParamDef& d : pb->GetDesc().params) {
            const ParamStorage st = StorageOf(d.type);
            if (st == ParamStorage::Reference)
                continue;
            out += std::string(indent) + "  param " + std::to_string(d.id) + " " + Quote(d.int_name) + " " + ParamTypeName(d.type);
            if (d.table)
                out += " table";
            // A table writes as many values as it holds, possibly none; a plain parameter is read
            // as entry 0 of a table of one.
            const int n = d.table ? pb->Count(d.id) : 1;
            for (int i = 0; i < n; ++i) {
                const ParamValue* v = pb->Entry(d.id, i);
                if (!v)
                    continue;
                switch (st) {
                // Floats go through Exact, not Num, so that infinities and NaNs in a block keep
                // their bits.
                case ParamStorage::Float: out += " " + Exact(v->f); break;
                case ParamStorage::Int: out += " " + std::to_string(v->i); break;
                case ParamStorage::Point3: out += " " + Exact(v->p.x) + " " + Exact(v->p.y) + " " + Exact(v->p.z); break;
                case ParamStorage::Point4:
                    out += " " + Exact(v->p.x) + " " + Exact(v->p.y) + " " + Exact(v->p.z) + " " + Exact(v->p.w);
                    break;
                case ParamStorage::String: out += " " + Quote(v->s); break;
                case ParamStorage::Matrix:
                    // Twelve numbers on one line, row after row, with three columns to a row.
                    for (int r = 0; r < 4; ++r)
                        out += " " + Exact(v->m.GetRow(r).x) + " " + Exact(v->m.GetRow(r).y) + " " + Exact(v->m.GetRow(r).z);
                    break;
                case ParamStorage::Reference: break;
                }
            }
            out += "\n";
        }
        out += std::string(indent) + " end\n";
    }
    return out + indent + "end\n";
}

// Builds the whole text in m_out. The steps of Write depend on each other: Collect gives the
// materials their names before any block mentions one, and NodeRefs settles the node references
// before WriteNode uses them. An instance is meant for one Write, since the names and the mesh
// counter are not reset by a second call.
class TextWriter {
public:
    explicit TextWriter(const HostScene& scene) : m_scene(scene) {}

    std::string Write()
    {
        m_out = "zintscene 1\n";
        m_out += "fps " + std::to_string(m_scene.GetFrameRate()) + "\n";
        // The bounds are written as the plain integers of the interval with a t after each: 0 and
        // 4800 give "range 0t 4800t".
        m_out += "range " + std::to_string(m_scene.GetAnimRange().Start()) + "t " + std::to_string(m_scene.GetAnimRange().End()) + "t\n";
        const std::vector<INode*> nodes = m_scene.Nodes();
        for (INode* node : nodes)
            if (Mtl* m = node->GetMtl())
                Collect(m);
        // Collect puts a material ahead of its sub-materials, so a sub line can name a material
        // whose own block comes further down.
        for (const Mtl* m : m_order)
            WriteMaterial(*m);
        // Has to come before the first WriteNode: a node's parent may stand anywhere in the list,
        // and until m_refs is filled Ref gives back the bare name.
        NodeRefs(nodes);
        for (INode* node : nodes) {
            const ObjectState os = node->EvalWorldState(m_scene.GetTime());
            // Each node converts its own object, so an object shared by two nodes is written as
            // two meshes. A node whose object does not convert leaves the mesh name empty and gets
            // no object line.
            ConvertedObject<TriObject> tri(os.obj, m_scene.GetTime(), triObjectClassID);
            std::string mesh;
            if (tri) {
                mesh = "mesh" + std::to_string(++m_meshes);
                // The mesh block goes out ahead of the node that names it, while tri still holds
                // the mesh.
                WriteMesh(mesh, tri->GetMesh());
            }
            WriteNode(*node, mesh);
        }
        return m_out;
    }

private:
    // Names that repeat or are empty (or hold a line break) get a reference word of their own: the
    // name with " #<n>" (the n-th node of that name), unique among all names and references.
    void NodeRefs(const std::vector<INode*>& nodes)
    {
        // Makes the same change as Quote, so references are compared in the form in which they
        // will be read back.
        auto unbroken = [](std::string name) {
            for (char& c : name)
                c = c == '\r' || c == '\n' ? ' ' : c;
            return name;
        };
        std::map<std::string, int> count;
        for (const INode* n : nodes)
            ++count[n->GetName()];
        // The names as they read back, of the nodes that keep their name as the reference.
        std::set<std::string> taken;
        auto plain = [&](const std::string& name) {
            return !name.empty() && count[name] == 1 && name.find_first_of("\r\n") == std::string::npos;
        };
        // All kept names are entered before the first reference is made up; otherwise a made-up
        // one could equal the name of a node further down the list.
        for (const INode* n : nodes)
            if (plain(n->GetName()))
                taken.insert(n->GetName());
        std::map<std::string, int> seen;
        for (const INode* n : nodes) {
            const std::string name = n->GetName();
            const int k = ++seen[name];
            if (plain(name))
                continue;
            // With nodes Box, Box and "Box #1", the third keeps its name. The first Box finds "Box
            // #1" taken and becomes "Box #1.1", and the second becomes "Box #2".
            const std::string base = unbroken(name) + " #" + std::to_string(k);
            std::string ref = base;
            for (int extra = 1; taken.count(ref); ++extra)
                ref = base + "." + std::to_string(extra);
            taken.insert(ref);
            m_refs[n] = ref;
        }
    }
    // Only nodes with a made-up reference are in m_refs; the others are referred to by their name.
    std::string Ref(const INode& n) const
    {
        auto it = m_refs.find(&n);
        return Quote(it == m_refs.end() ? std::string(n.GetName()) : it->second);
    }

    // Names a material and then, depth first, its sub-materials. The entry in m_names also marks
    // it as visited and is made before the recursion, so a material shared by several nodes or
    // parents is written once and a cycle ends.
    void Collect(Mtl* m)
    {
        if (!m || m_names.count(m))
            return;
        std::string name = m->GetName().empty() ? "Material" : m->GetName();
        // Materials are referred to by name alone, so names must be unique: three called Steel
        // become "Steel", "Steel #1" and "Steel #2".
        for (int k = 1; m_used.count(name); ++k)
            name = m->GetName() + " #" + std::to_string(k);
        m_used.insert(name);
        m_names[m] = name;
        m_order.push_back(m);
        for (int i = 0; i < m->NumSubMtls(); ++i)
            Collect(m->GetSubMtl(i));
    }

    // Writes one block, chosen by class: standard, shader, or a material described by its
    // sub-materials. The name is there to find because Write passes only materials that went
    // through Collect.
    void WriteMaterial(const Mtl& m)
    {
        const std::string& name = m_names[&m];
        // The variable named std does not get in the way of std::to_string below, since a lookup
        // before :: passes over variables.
        if (const auto* std = dynamic_cast<const StdMat*>(&m)) {
            m_out += "material " + Quote(name) + " standard\n";
            m_out += " diffuse " + Num(std->GetDiffuse(0).r) + " " + Num(std->GetDiffuse(0).g) + " " + Num(std->GetDiffuse(0).b) + "\n";
            m_out += " ambient " + Num(std->GetAmbient(0).r) + " " + Num(std->GetAmbient(0).g) + " " + Num(std->GetAmbient(0).b) + "\n";
            m_out += " specular " + Num(std->GetSpecular(0).r) + " " + Num(std->GetSpecular(0).g) + " " + Num(std->GetSpecular(0).b) + "\n";
            m_out += " shininess " + Num(std->GetShininess(0)) + "\n strength " + Num(std->GetShinStr(0)) + "\n";
            m_out += " opacity " + Num(std->GetOpacity(0)) + "\n selfillum " + Num(std->GetSelfIllum(0)) + "\n";
            if (std->GetTwoSided())
                m_out += " twosided\n";
            for (int i = 0; i < STD_NUM_MAPS; ++i) {
                // The cast fails for an empty slot as well as for a map of another kind, so only
                // bitmaps are written.
                const auto* bm = dynamic_cast<const BitmapTex*>(std->GetSubTexmap(i));
                if (!bm)
                    continue;
                m_out += " map " + std::to_string(i) + " " + Quote(bm->GetMapName()) + " channel " + std::to_string(bm->GetMapChannel()) + "\n";
                // A map that is switched off is still written with its file and channel; this
                // extra line records its state.
                if (!std->SubTexmapOn(i))
                    m_out += " mapoff " + std::to_string(i) + "\n";
            }
        } else if (const auto* dx = dynamic_cast<const DxMaterial*>(&m)) {
            m_out += "material " + Quote(name) + " dx " + Quote(dx->GetEffectFile()) + "\n";
            if (const IParamBlock2* pb = dx->GetParamBlock(0))
                for (int i = 0; i < pb->NumParams(); ++i) {
                    // The loop runs over positions while GetParamDef wants an ID, and the two need
                    // not be equal.
                    const ParamDef* def = pb->GetParamDef(pb->IndextoID(i));
                    if (def && def->type == TYPE_BITMAP)
                        m_out += " bitmap " + Quote(def->int_name) + " " + Quote(pb->GetStr(def->id)) + "\n";
                }
            // These lines carry no index, so their order is what tells one effect bitmap from the
            // next.
            for (int i = 0; i < dx->GetNumberOfEffectBitmaps(); ++i)
                m_out += " effectbitmap " + Quote(dx->GetEffectBitmap(i)) + "\n";
        } else {
            m_out += "material " + Quote(name) + " " + (m.ClassID() == BAKE_SHELL_CLASS_ID ? "shell" : "multi") + "\n";
            // Empty slots are left out, and the written number keeps the others in place: with
            // slots 0 and 2 filled the lines are "sub 0" and "sub 2".
            for (int i = 0; i < m.NumSubMtls(); ++i)
                if (const Mtl* sub = m.GetSubMtl(i))
                    m_out += " sub " + std::to_string(i) + " " + Quote(m_names[sub]) + "\n";
        }
        if (const ICustAttribContainer* c = m.GetCustAttribContainer())
            for (int i = 0; i < c->GetNumCustAttribs(); ++i)
                if (const CustAttrib* a = c->GetCustAttrib(i))
                    m_out += AttribText(*a, " ");
        m_out += "end\n";
    }

    // Writes vertices, faces, map channels and face data in that order. Faces refer to vertices by
    // their position in the list, counted from 0, so the order of the v lines must stay that of
    // mesh.verts.
    void WriteMesh(const std::string& name, const Mesh& mesh)
    {
        m_out += "mesh " + name + "\n";
        for (const Point3& v : mesh.verts)
            m_out += " v " + Point(v) + "\n";
        for (const Face& f : mesh.faces) {
            // Visible edges 0, 1 and 2 become the letters a, b and c: edges 0 and 2 give "ac".
            // With none visible a dash stands in, so the word after vis is never missing.
            std::string vis;
            for (int e = 0; e < 3; ++e)
                if (f.getEdgeVis(e))
                    vis += char('a' + e);
            m_out += " f " + std::to_string(f.v[0]) + " " + std::to_string(f.v[1]) + " " + std::to_string(f.v[2]) + " sm " +
                     std::to_string(f.getSmGroup()) + " mat " + std::to_string(f.getMatID()) + " vis " + (vis.empty() ? "-" : vis) + "\n";
        }
        for (int mp = 0; mp < mesh.getNumMaps(); ++mp) {
            if (!mesh.mapSupport(mp))
                continue;
            m_out += " map " + std::to_string(mp) + "\n";
            for (int i = 0; i < mesh.getNumMapVerts(mp); ++i)
                m_out += "  tv " + Point(mesh.mapVerts(mp)[i]) + "\n";
            // There is one tf line per mesh face, in face order and without a face number; its
            // three indices count the tv lines of this channel only.
            for (int f = 0; f < mesh.getNumFaces(); ++f) {
                const TVFace& t = mesh.mapFaces(mp)[f];
                m_out += "  tf " + std::to_string(t.t[0]) + " " + std::to_string(t.t[1]) + " " + std::to_string(t.t[2]) + "\n";
            }
            m_out += " end\n";
        }
        for (int c = 0; c < mesh.FaceData().NumFaceDataChans(); ++c) {
            const IFaceDataChannel* chan = mesh.FaceData().GetFaceDataChanAt(c);
            const int per = chan ? chan->ValuesPerFace() : 0;
            // The fv lines carry no face number either, so a channel is written only if it has
            // exactly one entry per face. A null channel counts as having no values and is passed
            // over.
            if (per <= 0 || chan->Count() != uint32_t(mesh.getNumFaces()))
                continue;
            m_out += " facedata " + std::to_string(chan->DataChannelID().PartA()) + " " +
                     std::to_string(chan->DataChannelID().PartB()) + " " + std::to_string(per) + "\n";
            for (uint32_t f = 0; f < chan->Count(); ++f) {
                m_out += "  fv";
                for (int k = 0; k < per; ++k)
                    m_out += " " + std::to_string(chan->Value(f, k));
                m_out += "\n";
            }
            m_out += " end\n";
        }
        m_out += "end\n";
    }

    void WriteNode(const INode& node, const std::string& mesh)
    {
        m_out += "node " + Quote(node.GetName());
        // The second word appears only if the reference differs from the name, as in node "Box"
        // "Box #2".
        if (m_refs.count(&node))
            m_out += " " + Ref(node);
        m_out += "\n";
        // A node directly below the scene's root gets no parent line.
        if (INode* parent = node.GetParentNode(); parent && !parent->IsRootNode())
            m_out += " parent " + Ref(*parent) + "\n";
        if (!mesh.empty())
            m_out += " object mesh " + mesh + "\n";
        if (Mtl* m = node.GetMtl())
            m_out += " material " + Quote(m_names[m]) + "\n";
        const TimeValue t = m_scene.GetTime();
        // A node's matrix is its local matrix times its parent's, so multiplying by the parent's
        // inverse on the right leaves the local part. When that is the identity, pos, quat and
        // scale are all left out together.
        const Matrix3 local = node.GetNodeTM(t) * Inverse(node.GetParentTM(t));
        if (!(local == Matrix3::Identity())) {
            AffineParts parts;
            decomp_affine(local, &parts);
            m_out += " pos " + Point(parts.t) + "\n";
            m_out += " quat " + Num(parts.q.x) + " " + Num(parts.q.y) + " " + Num(parts.q.z) + " " + Num(parts.q.w) + "\n";
            m_out += " scale " + Point(parts.k) + "\n";
        }
        if (!(node.GetObjOffsetPos() == Point3()))
            m_out += " offset pos " + Point(node.GetObjOffsetPos()) + "\n";
        const Quat q = node.GetObjOffsetRot();
        if (!q.IsIdentity())
            m_out += " offset quat " + Num(q.x) + " " + Num(q.y) + " " + Num(q.z) + " " + Num(q.w) + "\n";
        if (node.Selected())
            m_out += " selected\n";
        if (node.IsHidden())
            m_out += " hidden\n";
        std::string props;
        node.GetUserPropBuffer(props);
        size_t start = 0;
        while (start < props.size()) {
            size_t end = props.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = props.size();
            const std::string line = props.substr(start, end - start);
            // Steps over the second half of a CR LF pair, so it counts as one break. The bounds
            // test comes first because the CR may be the last character.
            if (end + 1 < props.size() && props[end] == '\r' && props[end + 1] == '\n')
                ++end;
            // Lines of nothing but blanks are dropped: "a=1", CR LF, CR LF, "b=2" gives two prop
            // lines. The text is written without quotes and runs to the end of the line.
            if (line.find_first_not_of(" \t") != std::string::npos)
                m_out += " prop " + line + "\n";
            // On the last line end is props.size(), so start passes the size and the loop stops.
            start = end + 1;
        }
        m_out += "end\n";
    }

    // Held by reference, so the scene must outlive the writer.
    const HostScene& m_scene;
    std::string m_out;
    std::map<const Mtl*, std::string> m_names;
    // Holds only the nodes whose reference is not simply their name.
    std::map<const INode*, std::string> m_refs;
    std::set<std::string> m_used;
    std::vector<const Mtl*> m_order;
    int m_meshes = 0;
};

}  // namespace

// The text is complete in memory before the file is touched. The error is set only on failure.
bool SaveSceneText(const std::string& path, const HostScene& scene, std::string& error)
{
    TextWriter writer(scene);
    const std::string text = writer.Write();
    if (!SafeSaveBytes(HostPath(path), text.data(), text.size())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool SaveSceneFile(const std::string& path, const HostScene& scene, std::string& error)
{
    const std::string lower = Ascii::ToLower(path);
    // The extension decides the format, in any letter case, and every path not ending in .zscene
    // goes to Assimp. The size test keeps the subtraction from wrapping round on shorter paths.
    if (lower.size() >= 7 && lower.compare(lower.size() - 7, 7, ".zscene") == 0)
        return SaveSceneText(path, scene, error);
    return SaveSceneWithAssimp(path, scene, error);
}

}  // namespace Zint::Host
