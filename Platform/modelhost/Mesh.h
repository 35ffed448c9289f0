// The modelling host's meshes: triangle meshes with smoothing groups, material ids, edge visibility,
// map channels (channel 0 the vertex colours, 1 the first texture channel, up to 99) and face-data
// channels; and polygon meshes of faces of any degree with their edges.
#pragma once

#include "Platform/modelhost/ClassIds.h"
#include "Platform/modelhost/HostMath.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint::Host {

using MtlID = uint16_t;
using BitArray = std::vector<bool>;

inline constexpr int MAX_MESHMAPS = 100;
inline constexpr uint32_t EDGE_VIS = 1;
// Face flags: edge visibility in bits 0 to 2, the material id in the upper 16 bits.
inline constexpr uint32_t EDGE_A = 1, EDGE_B = 2, EDGE_C = 4, EDGE_ALL = 7;
inline constexpr uint32_t FACE_MATID_SHIFT = 16;
inline constexpr uint32_t FACE_MATID_MASK = 0xFFFF;
// Selection levels of a mesh.
inline constexpr int MESH_OBJECT = 1, MESH_VERTEX = 2, MESH_FACE = 4, MESH_EDGE = 8;

class Face {
public:
    uint32_t v[3] = {0, 0, 0};
    uint32_t smGroup = 0;
    uint32_t flags = EDGE_ALL;

    void setVerts(uint32_t a, uint32_t b, uint32_t c) { v[0] = a; v[1] = b; v[2] = c; }
    uint32_t getVert(int i) const { return v[i]; }
    void setSmGroup(uint32_t bits) { smGroup = bits; }
    uint32_t getSmGroup() const { return smGroup; }
    MtlID getMatID() const { return MtlID(flags >> FACE_MATID_SHIFT & FACE_MATID_MASK); }
    void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | uint32_t(id) << FACE_MATID_SHIFT; }
    bool getEdgeVis(int edge) const { return (flags >> edge & 1) != 0; }
    void setEdgeVisFlags(bool a, bool b, bool c)
    {
        flags = (flags & ~EDGE_ALL) | (a ? EDGE_A : 0) | (b ? EDGE_B : 0) | (c ? EDGE_C : 0);
    }
    bool operator==(const Face&) const = default;
};

class TVFace {
public:
    uint32_t t[3] = {0, 0, 0};
    void setTVerts(uint32_t a, uint32_t b, uint32_t c) { t[0] = a; t[1] = b; t[2] = c; }
    uint32_t getTVert(int i) const { return t[i]; }
    bool operator==(const TVFace&) const = default;
};

// One map channel: its vertices and, per mesh face, the three map vertices of its corners.
struct MeshMap {
    bool supported = false;
    std::vector<UVVert> tv;
    std::vector<TVFace> tf;
};

class Mesh;

// Data kept per face by a plug-in (a face layer channel, say). The mesh tells it how its faces change
// so it can keep one entry per face.
class IFaceDataChannel {
public:
    virtual ~IFaceDataChannel() = default;
    virtual Class_ID DataChannelID() const = 0;
    virtual std::unique_ptr<IFaceDataChannel> Clone() const = 0;
    virtual uint32_t Count() const = 0;
    // num new faces at index `at` (the faces after them moved up).
    virtual bool FacesCreated(uint32_t at, uint32_t num) = 0;
    // The faces of the set copied to the end, in order.
    virtual bool FacesClonedAndAppended(const BitArray& set) = 0;
    // The faces of the set removed (the others keep their order).
    virtual bool FacesDeleted(const BitArray& set) = 0;
    virtual void AllFacesDeleted() = 0;
    // Another channel of the same id appended after this one's faces.
    virtual bool AppendChannel(const IFaceDataChannel& other) = 0;
    // The channel as whole numbers per face, for scene files: how many a face (0: it has none to
    // show) and one of them.
    virtual int ValuesPerFace() const { return 0; }
    virtual uint32_t Value(uint32_t face, int k) const { return 0; }
};

// A face-data channel read from a scene file: its id and a fixed count of whole numbers per face. The
// plug-in that owns the id takes the values over into a channel of its own.
class FaceValueChannel : public IFaceDataChannel {
public:
    FaceValueChannel(const Class_ID& id, int perFace) : m_id(id), m_perFace(perFace < 1 ? 1 : perFace) {}
    Class_ID DataChannelID() const override { return m_id; }
    std::unique_ptr<IFaceDataChannel> Clone() const override { return std::make_unique<FaceValueChannel>(*this); }
    uint32_t Count() const override { return uint32_t(m_values.size() / size_t(m_perFace)); }
    bool FacesCreated(uint32_t at, uint32_t num) override;
    bool FacesClonedAndAppended(const BitArray& set) override;
    bool FacesDeleted(const BitArray& set) override;
    void AllFacesDeleted() override { m_values.clear(); }
    bool AppendChannel(const IFaceDataChannel& other) override;
    int ValuesPerFace() const override { return m_perFace; }
    uint32_t Value(uint32_t face, int k) const override { return m_values[size_t(face) * size_t(m_perFace) + size_t(k)]; }
    // One face's values appended (missing ones 0).
    void AddFace(const std::vector<uint32_t>& values);

private:
    Class_ID m_id;
    int m_perFace;
    std::vector<uint32_t> m_values;
};

// The face-data channels of a mesh (asked with I_FACEDATAMGR).
class IFaceDataMgr {
public:
    int NumFaceDataChans() const { return int(m_chans.size()); }
    IFaceDataChannel* GetFaceDataChan(const Class_ID& id) const;
    IFaceDataChannel* GetFaceDataChanAt(int i) const;
    // Takes the channel; a channel of the same id is replaced. False for null.
    bool AddFaceDataChan(std::unique_ptr<IFaceDataChannel> chan);
    bool RemoveFaceDataChan(const Class_ID& id);

private:
    friend class Mesh;
    std::vector<std::unique_ptr<IFaceDataChannel>> m_chans;
};

class Mesh {
public:
    Mesh() = default;
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    Mesh(Mesh&&) noexcept = default;
    Mesh& operator=(Mesh&&) noexcept = default;

    std::vector<Point3> verts;
    std::vector<Face> faces;
    // The sub-object selection: its level and the selected faces (shorter than the faces: the rest
    // are not selected).
    int selLevel = MESH_OBJECT;
    BitArray faceSel;

    int getNumVerts() const { return int(verts.size()); }
    int getNumFaces() const { return int(faces.size()); }
    // Resizing; new vertices are at the origin, new faces (0, 0, 0). Changing the face count resizes
    // every supported map's faces and tells the face-data channels.
    bool setNumVerts(int n, bool keep = true);
    bool setNumFaces(int n, bool keep = true);
    Point3& getVert(int i) { return verts[size_t(i)]; }
    const Point3& getVert(int i) const { return verts[size_t(i)]; }
    void setVert(int i, const Point3& p) { verts[size_t(i)] = p; }
    void setVert(int i, float x, float y, float z) { verts[size_t(i)] = {x, y, z}; }
    MtlID getFaceMtlIndex(int i) const { return faces[size_t(i)].getMatID(); }
    void setFaceMtlIndex(int i, MtlID id) { faces[size_t(i)].setMatID(id); }

    // Map channels. getNumMaps is one past the highest supported channel (at least 2).
    int getNumMaps() const;
    void setNumMaps(int n, bool keep = true);
    bool mapSupport(int mp) const;
    // Switching support on gives the channel one face per mesh face (all corners on map vertex 0).
    void setMapSupport(int mp, bool support = true);
    int getNumMapVerts(int mp) const;
    void setNumMapVerts(int mp, int n, bool keep = true);
    UVVert* mapVerts(int mp);
    const UVVert* mapVerts(int mp) const;
    TVFace* mapFaces(int mp);
    const TVFace* mapFaces(int mp) const;
    MeshMap& Map(int mp);
    const MeshMap* FindMap(int mp) const;

    // The first texture channel (channel 1) and the vertex colours (channel 0) under their own names.
    int getNumTVerts() const { return getNumMapVerts(1); }
    bool setNumTVerts(int n, bool keep = true);
    bool setNumTVFaces(int n, bool keep = true);
    UVVert* tVerts() { return mapVerts(1); }
    TVFace* tvFace() { return mapFaces(1); }
    void setTVert(int i, const UVVert& uv) { Map(1).tv[size_t(i)] = uv; }
    int getNumVertCol() const { return getNumMapVerts(0); }
    bool setNumVertCol(int n, bool keep = true);
    bool setNumVCFaces(int n, bool keep = true);
    VertColor* vertCol() { return mapVerts(0); }
    TVFace* vcFace() { return mapFaces(0); }

    // Normals: face normals (unit, from the corner order) and area-weighted vertex normals that ignore
    // smoothing groups. buildNormals fills both.
    void buildNormals();
    const Point3& getFaceNormal(int i) const { return m_faceNormals[size_t(i)]; }
    const Point3& getNormal(int i) const { return m_vertNormals[size_t(i)]; }
    bool HasNormals() const { return m_faceNormals.size() == faces.size() && m_vertNormals.size() == verts.size(); }
    Point3 FaceNormal(int i, bool normalize = true) const;

    Box3 getBoundingBox(const Matrix3* tm = nullptr) const;

    // The face set removed (with its map faces and face data); vertices stay.
    void DeleteFaceSet(const BitArray& set);
    // The face set copied to the end (with its map faces and face data).
    void CloneFaces(const BitArray& set);
    // Removes vertices no face uses, renumbering the faces.
    void DeleteIsoVerts();

    IFaceDataMgr& FaceData() { return m_faceData; }
    const IFaceDataMgr& FaceData() const { return m_faceData; }
    void* GetInterface(uint32_t id) { return id == I_FACEDATAMGR ? &m_faceData : nullptr; }

    // True when every face corner names a vertex and every supported map's faces name map vertices.
    bool IsValid() const;

private:
    std::vector<MeshMap> m_maps;  // index = channel
    std::vector<Point3> m_faceNormals, m_vertNormals;
    IFaceDataMgr m_faceData;
};

// Polygon meshes.
struct MNVert {
    Point3 p;
};

struct MNEdge {
    int v1 = -1, v2 = -1;
    int f1 = -1, f2 = -1;  // f2 -1 on an open edge
};

struct MNFace {
    std::vector<int> vtx;  // corners, in order
    std::vector<int> edg;  // edge i runs from corner i to corner i + 1
    uint32_t smGroup = 0;
    MtlID material = 0;
    int deg() const { return int(vtx.size()); }
};

class MNMesh {
public:
    std::vector<MNVert> v;
    std::vector<MNEdge> e;
    std::vector<MNFace> f;

    int VNum() const { return int(v.size()); }
    int ENum() const { return int(e.size()); }
    int FNum() const { return int(f.size()); }
    MNVert* V(int i) { return &v[size_t(i)]; }
    MNEdge* E(int i) { return &e[size_t(i)]; }
    MNFace* F(int i) { return &f[size_t(i)]; }
    const MNVert* V(int i) const { return &v[size_t(i)]; }
    const MNEdge* E(int i) const { return &e[size_t(i)]; }
    const MNFace* F(int i) const { return &f[size_t(i)]; }
    Point3& P(int i) { return v[size_t(i)].p; }
    const Point3& P(int i) const { return v[size_t(i)].p; }

    void Clear() { *this = MNMesh(); }
    int NewVert(const Point3& p);
    int NewFace(const std::vector<int>& corners, uint32_t smGroup = 0, MtlID material = 0);
    // Builds the edges from the faces' corners (an edge shared by two faces gets both).
    void FillInMesh();
    // Polygons from a triangle mesh: triangles that share an invisible edge and a material are
    // joined into one polygon when the result stays a simple loop.
    void SetFromTri(const Mesh& mesh);
    // Fan triangles of every polygon.
    void OutToTri(Mesh& mesh) const;
    // Newell's normal of a face (unit).
    Point3 GetFaceNormal(int face) const;
};

}  // namespace Zint::Host
