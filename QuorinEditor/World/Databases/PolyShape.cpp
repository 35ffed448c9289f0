// The .qpoly reader, shape drawing and the poly-shape database.
#include "World/Databases/PolyShape.h"

#include "World/Databases/FolderScan.h"
#include "World/FileStore.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/RenderServer.h"

#include <cstdio>

namespace Zint {

namespace {

// unique_ptr skips its deleter when it holds null, so fclose runs only on a file that did open.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Measures by seeking to the end and then back to the old position, so the caller goes on reading
// where it was. A failed seek or position query gives 0, which makes the size test in ReadFile
// refuse the file.
long RemainingBytes(FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end > here ? end - here : 0;
}

// Stops at the first component that cannot be read, so on false v may be partly overwritten.
bool ReadVector(FILE* file, Vector3& v) { return ReadF32(file, v.x) && ReadF32(file, v.y) && ReadF32(file, v.z); }

} // namespace

void PolyShape::Clear()
{
    m_Vertices.clear();
    m_Edges.clear();
    m_Corners.clear();
    m_Faces.clear();
    m_BoundsMin = m_BoundsMax = Vector3(0, 0, 0);
}

// Reads in file order: tag, size, version, four counts, then vertices, edges, corners, faces and
// bounds. The header is judged before the members are touched, the counts before memory is taken,
// and the indices before a face gets its corner pointer. A failure after the arrays have been
// sized goes through Clear, so no half-read shape remains.
bool PolyShape::ReadFile(const char* path)
{
    FilePtr file(path ? HostOpen(path, "rb") : nullptr);
    if (!file)
        return false;
    uint32_t tag = 0, size = 0;
    if (!ReadU32(file.get(), tag) || !ReadU32(file.get(), size) || tag != kTag) {
        LogPrint("WARNING: Unknown polyshape <%s> chunkID", path);
        return false;
    }
    int32_t version = 0;
    if (!ReadI32(file.get(), version) || version != kVersion) {
        LogPrint("WARNING: Unsupported polyshape <%s> file version", path);
        return false;
    }
    int32_t v = 0, f = 0, e = 0, k = 0;
    if (!ReadI32(file.get(), v) || !ReadI32(file.get(), f) || !ReadI32(file.get(), e) || !ReadI32(file.get(), k)) {
        LogPrint("WARNING: Corrupt polyshape <%s> data", path);
        return false;
    }
    // The counts are signed in the file; refusing zero and below here keeps the later size_t casts
    // and the comparisons against v, f, e and k meaningful.
    if (v <= 0 || f <= 0 || e <= 0 || k <= 0) {
        LogPrint("WARNING: Empty polyshape <%s>: %d vertices, %d faces, %d edges, %d corners", path, v, f, e, k);
        return false;
    }
    // Reading into a filled shape is reported and then handled by emptying it first.
    if (!ZINT_CHECK_TEXT(m_Vertices.empty() && m_Edges.empty() && m_Faces.empty(),
                         "m_Vertices == NULL && m_Edges == NULL && m_Faces == NULL"))
        Clear();

    // Every count must fit the bytes the file still holds before anything is allocated.
    const long long need = 12LL * v + 8LL * e + 4LL * k + 18LL * f + 24;
    // The factors are record sizes on disk: 12 for a vertex, 8 for an edge, 4 for a corner, 18 for
    // a face (2 + 4 + 12), and 24 for the two bounds. One square with 4 vertices, 4 edges, 4
    // corners and 1 face needs 48 + 32 + 16 + 18 + 24 = 138 bytes. The sum is done in long long
    // because counts near the int32 limit would overflow 32 bits.
    if (need > RemainingBytes(file.get())) {
        LogPrint("WARNING: Corrupt polyshape <%s> data", path);
        return false;
    }
    FILE* fp = file.get();
    // Once ok turns false, the && chains stop calling the readers; the loops still run to their
    // end but take nothing more from the file.
    bool ok = true;
    m_Vertices.resize(size_t(v));
    for (Vector3& p : m_Vertices)
        ok = ok && ReadVector(fp, p);
    m_Edges.resize(size_t(e));
    for (Edge& edge : m_Edges)
        ok = ok && ReadU16(fp, edge.v[0]) && ReadU16(fp, edge.v[1]) && ReadU16(fp, edge.face[0]) &&
             ReadU16(fp, edge.face[1]);
    m_Corners.resize(size_t(k));
    // Corners are stored as two runs, first the vertex indices of all corners and then their edge
    // indices, hence two loops instead of one that reads pairs.
    for (Corner& c : m_Corners)
        ok = ok && ReadU16(fp, c.vertex);
    for (Corner& c : m_Corners)
        ok = ok && ReadU16(fp, c.edge);
    m_Faces.resize(size_t(f));
    for (Face& face : m_Faces) {
        uint16_t n = 0;
        Vector3 normal;
        ok = ok && ReadU16(fp, n) && ReadI32(fp, face.firstCorner) && ReadVector(fp, normal);
        face.cornerCount = n;
        face.plane[0] = normal.x;
        face.plane[1] = normal.y;
        face.plane[2] = normal.z;
    }
    // The file holds the upper bound before the lower one.
    ok = ok && ReadVector(fp, m_BoundsMax) && ReadVector(fp, m_BoundsMin);

    // The file carries no check of its own: indices outside the counts reject the shape.
    for (const Edge& edge : m_Edges)
        ok = ok && edge.v[0] < v && edge.v[1] < v && (edge.face[0] < f || edge.face[0] == 0xFFFF) &&
             (edge.face[1] < f || edge.face[1] == 0xFFFF);
    for (const Corner& c : m_Corners)
        ok = ok && c.vertex < v && c.edge < e;
    for (Face& face : m_Faces) {
        // The sum is widened to 64 bits because firstCorner comes from the file: 2147483647 plus a
        // count of 3 would overflow an int32 and could slip under k.
        ok = ok && face.cornerCount > 0 && face.firstCorner >= 0 &&
             int64_t(face.firstCorner) + face.cornerCount <= k;
        // Leaves before the lines below index m_Corners and m_Vertices with values that failed the
        // checks.
        if (!ok)
            break;
        // This points into the m_Corners buffer, so it holds only while that vector is neither
        // resized nor cleared.
        face.corners = &m_Corners[size_t(face.firstCorner)];
        const Vector3 normal(face.plane[0], face.plane[1], face.plane[2]);
        // The fourth plane value makes normal · p + plane[3] zero for points on the face. With
        // normal (0, 0, 1) and a first corner at z = 5 it becomes -5.
        face.plane[3] = -normal.Dot(m_Vertices[face.corners[0].vertex]);
    }
    if (!ok) {
        Clear();
        LogPrint("WARNING: Corrupt polyshape <%s> data", path);
        return false;
    }
    return true;
}

void PolyShape::Draw(IPolyShapeCanvas& canvas, uint32_t faceColor, uint32_t edgeColor) const
{
    if (faceColor)
        for (const Face& face : m_Faces) {
            canvas.BeginFan(face.cornerCount);
            // Going backwards reverses the winding of the stored corner order: a four-corner face
            // is sent as 3, 2, 1, 0.
            for (int i = face.cornerCount - 1; i >= 0; --i)
                canvas.AddVertex(m_Vertices[face.corners[i].vertex], faceColor);
            canvas.EndFan();
        }
    if (edgeColor)
        for (const Edge& edge : m_Edges)
            canvas.Line(m_Vertices[edge.v[0]], m_Vertices[edge.v[1]], edgeColor);
}

void PolyShape::Draw(RenderServer& server, uint32_t faceColor, uint32_t edgeColor) const
{
    // Adapts the render server to the canvas interface so that both overloads share one drawing
    // routine. Fans go through the held server, while lines go to the free DrawLine function.
    struct ServerCanvas final : IPolyShapeCanvas {
        explicit ServerCanvas(RenderServer& s) : server(s) {}
        void BeginFan(int n) override { server.BeginPrimitives(D3DPT_TRIANGLEFAN, n); }
        void AddVertex(const Vector3& p, uint32_t color) override { server.AddVertex(p.x, p.y, p.z, color); }
        void EndFan() override { server.EndPrimitives(); }
        void Line(const Vector3& a, const Vector3& b, uint32_t color) override { DrawLine(a, b, color); }
        RenderServer& server;
    } canvas(server);
    Draw(canvas, faceColor, edgeColor);
}

// ---- database ----

namespace {

struct PolyShapeEntry {
    String path;
    std::unique_ptr<PolyShape> shape;
};

// The list is built on first use, so it does not depend on the initialisation order of other
// globals.
std::vector<PolyShapeEntry>& Entries()
{
    static std::vector<PolyShapeEntry> s_Entries;
    return s_Entries;
}

} // namespace

namespace PolyShapeDB {

bool Scan()
{
    // Clearing comes first, so a variable of the wrong type leaves an empty list rather than the
    // old one.
    Clear();
    if (!ZINT_CHECK_TEXT(e_polyshapedir.GetType() == ConVar::T_STRING, "m_varType==T_STRING"))
        return true;
    String folder;
    ResolvePathToString(e_polyshapedir.GetString(), folder);
    // Folder and mask are joined with nothing between them, so the resolved folder has to end in a
    // separator; the entry paths below rely on the same.
    for (const FolderEntry& entry : ListFolder(std::string(folder.GetText()) + "*.qpoly"))
        if (!entry.directory)
            Entries().push_back({String((std::string(folder.GetText()) + entry.name).c_str()), nullptr});
    return true;
}

int GetCount() { return int(Entries().size()); }

const char* GetName(int n)
{
    if (!ZINT_CHECK_TEXT(n >= 0 && n < GetCount(), "n >= 0 && n < s_PolyShapeDB.m_Data.size()"))
        return nullptr;
    // The text belongs to the entry, so the pointer ends with the next Scan or Clear.
    return Entries()[size_t(n)].path.GetText();
}

PolyShape* GetShape(int n)
{
    if (!ZINT_CHECK_TEXT(n >= 0 && n < GetCount(), "n >= 0 && n < s_PolyShapeDB.m_Data.size()"))
        return nullptr;
    PolyShapeEntry& entry = Entries()[size_t(n)];
    if (!entry.shape) {
        // The shape is stored before it is read and the result of the read is not kept, so a bad
        // file is tried once and not again until the list is rebuilt. As the entry holds it by
        // unique_ptr, the returned address does not move with the vector.
        entry.shape = std::make_unique<PolyShape>();
        entry.shape->ReadFile(entry.path.GetText());
    }
    return entry.shape.get();
}

void Clear() { Entries().clear(); }

} // namespace PolyShapeDB

} // namespace Zint
