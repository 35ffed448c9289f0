// Parameter blocks (described parameters of ints, floats, strings, points, colours, references, single
// or as tables) and custom attributes (named parameter-block holders attached to a material or any
// other animatable). Float values and tables keep all 32 bits of each value, denormals included: the
// values are stored and copied, never computed with.
#pragma once

#include "Platform/modelhost/Animatable.h"
#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/HostTime.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::Host {

class INode;
class Mtl;
class Texmap;

using ParamID = short;
using BlockID = short;

enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_ANGLE = 5,
    TYPE_PCNT_FRAC = 6,
    TYPE_WORLD = 7,
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_TIMEVALUE = 12,
    TYPE_RADIOBTN_INDEX = 13,
    TYPE_MTL = 14,
    TYPE_TEXMAP = 15,
    TYPE_BITMAP = 16,  // the value is the bitmap's file name
    TYPE_INODE = 17,
    TYPE_INDEX = 19,
    TYPE_MATRIX3 = 20,
    TYPE_POINT4 = 22,
    TYPE_FRGBA = 23,
};
// Added to a type for a table of values.
inline constexpr int TYPE_TAB = 0x800;

// The kind of storage a parameter type uses.
enum class ParamStorage { Float, Int, Point3, Point4, String, Matrix, Reference };
ParamStorage StorageOf(int type);
// The type's name in the scene text form ("float", "int", "point3", ...) and back (-1 when unknown).
const char* ParamTypeName(int type);
int ParamTypeFromName(std::string_view name);

struct ParamValue {
    float f = 0;
    int i = 0;
    Point4 p;          // points and colours (x y z w = r g b a)
    std::string s;     // strings, file names, bitmaps
    Matrix3 m;
    Animatable* ref = nullptr;  // materials, maps, nodes (not owned)
};

struct ParamDef {
    ParamID id = 0;
    std::string int_name;   // the internal name plug-ins look parameters up by
    int type = TYPE_FLOAT;  // without TYPE_TAB
    bool table = false;
    ParamValue def;
    std::string local_name;  // the name a user sees (the internal one when empty)
};

struct ParamBlockDesc2 {
    BlockID id = 0;
    std::string int_name;
    std::vector<ParamDef> params;
    ParamDef& Add(ParamID id, std::string_view name, int type, bool table = false);
    const ParamDef* Find(ParamID id) const;
    const ParamDef* FindByName(std::string_view name) const;
};

class IParamBlock2 {
public:
    explicit IParamBlock2(ParamBlockDesc2 desc);

    const ParamBlockDesc2& GetDesc() const { return m_desc; }
    BlockID ID() const { return m_desc.id; }
    int NumParams() const { return int(m_desc.params.size()); }
    ParamID IndextoID(int index) const;
    int IDtoIndex(ParamID id) const;
    const ParamDef* GetParamDef(ParamID id) const { return m_desc.Find(id); }
    // The id of the parameter with that internal name (compared without regard to case), or -1.
    ParamID FindParamID(std::string_view name) const;
    int GetParameterType(ParamID id) const;  // with TYPE_TAB for tables; -1 for an unknown id

    // Single values live at table index 0. Getters and setters fail (false) for an unknown id, an
    // index outside the table or a value of another storage kind.
    bool GetValue(ParamID id, TimeValue t, float& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, int& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, Point3& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, Point4& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, Color& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, std::string& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, Matrix3& v, int tab = 0) const;
    bool GetValue(ParamID id, TimeValue t, Animatable*& v, int tab = 0) const;
    bool SetValue(ParamID id, TimeValue t, float v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, int v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, const Point3& v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, const Point4& v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, const Color& v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, const char* v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, const Matrix3& v, int tab = 0);
    bool SetValue(ParamID id, TimeValue t, Animatable* v, int tab = 0);
    // Shorthands that give the type's zero when the value cannot be read.
    float GetFloat(ParamID id, TimeValue t = 0, int tab = 0) const;
    int GetInt(ParamID id, TimeValue t = 0, int tab = 0) const;
    std::string GetStr(ParamID id, TimeValue t = 0, int tab = 0) const;

    // Tables: the number of entries (1 for a single value, -1 for an unknown id), resizing (new
    // entries take the default), appending, inserting and deleting entries.
    int Count(ParamID id) const;
    bool SetCount(ParamID id, int n);
    int Append(ParamID id, int num, const ParamValue* values = nullptr);
    bool Insert(ParamID id, int at, int num, const ParamValue* values = nullptr);
    bool Delete(ParamID id, int start, int num);
    // Raw entry access (null for a bad id or index).
    const ParamValue* Entry(ParamID id, int tab) const;
    ParamValue* Entry(ParamID id, int tab);

private:
    struct Slot {
        std::vector<ParamValue> values;
    };
    const Slot* SlotOf(ParamID id, const ParamDef** def = nullptr) const;
    template <class F> bool Get(ParamID id, int tab, ParamStorage kind, F read) const;
    template <class F> bool Set(ParamID id, int tab, ParamStorage kind, F write);

    ParamBlockDesc2 m_desc;
    std::vector<Slot> m_slots;  // in descriptor order
};

// A named holder of parameter blocks on an animatable.
class CustAttrib : public Animatable {
public:
    SClass_ID SuperClassID() const override { return CUST_ATTRIB_CLASS_ID; }
    virtual const char* GetName() const { return ""; }
    int NumParamBlocks() const { return int(m_blocks.size()); }
    IParamBlock2* GetParamBlock(int i) const { return i >= 0 && i < NumParamBlocks() ? m_blocks[size_t(i)].get() : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) const;
    IParamBlock2* AddParamBlock(ParamBlockDesc2 desc);

private:
    std::vector<std::unique_ptr<IParamBlock2>> m_blocks;
};

// The attribute a scene brings when no plug-in class of its class id is known: identity and name as
// stored, the blocks as described by the scene.
class GenericCustAttrib : public CustAttrib {
public:
    GenericCustAttrib(const Class_ID& id, std::string name) : m_id(id), m_name(std::move(name)) {}
    Class_ID ClassID() const override { return m_id; }
    const char* GetName() const override { return m_name.c_str(); }
    void GetClassName(std::string& n) const override { n = m_name; }

private:
    Class_ID m_id;
    std::string m_name;
};

class ICustAttribContainer {
public:
    int GetNumCustAttribs() const { return int(m_attribs.size()); }
    CustAttrib* GetCustAttrib(int i) const;
    // Takes ownership.
    void AppendCustAttrib(std::unique_ptr<CustAttrib> attrib);
    void InsertCustAttrib(int at, std::unique_ptr<CustAttrib> attrib);
    void RemoveCustAttrib(int i);
    // Takes attribute i out and hands it over (null for a bad index).
    std::unique_ptr<CustAttrib> ReleaseCustAttrib(int i);
    // The first attribute of that class, or null.
    CustAttrib* FindCustAttrib(const Class_ID& id) const;

private:
    std::vector<std::unique_ptr<CustAttrib>> m_attribs;
};

}  // namespace Zint::Host
