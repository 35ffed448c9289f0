// Class identity in the modelling host: super class ids (what kind of thing), class ids (which class),
// interface ids, and the ids of the host's built-in classes that plug-ins test for.
#pragma once

#include <cstdint>
#include <functional>

namespace Zint::Host {

using SClass_ID = uint32_t;

class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(uint32_t a, uint32_t b) : m_a(a), m_b(b) {}
    constexpr uint32_t PartA() const { return m_a; }
    constexpr uint32_t PartB() const { return m_b; }
    constexpr bool operator==(const Class_ID&) const = default;
    constexpr bool operator<(const Class_ID& o) const { return m_a != o.m_a ? m_a < o.m_a : m_b < o.m_b; }

private:
    uint32_t m_a = 0xFFFFFFFFu;
    uint32_t m_b = 0xFFFFFFFFu;
};

// Interfaces with two-part ids (function-published interfaces of materials and the like).
using Interface_ID = Class_ID;

// Super classes.
inline constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
inline constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
inline constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
inline constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
inline constexpr SClass_ID HELPER_CLASS_ID = 0x50;
inline constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x02;
inline constexpr SClass_ID OSM_CLASS_ID = 0x810;         // object-space modifiers
inline constexpr SClass_ID SCENE_IMPORT_CLASS_ID = 0xA10;
inline constexpr SClass_ID SCENE_EXPORT_CLASS_ID = 0xA20;
inline constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
inline constexpr SClass_ID UTILITY_CLASS_ID = 0x1020;
inline constexpr SClass_ID CUST_ATTRIB_CLASS_ID = 0x1160;
inline constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;
inline constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
inline constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x900A;
inline constexpr SClass_ID CTRL_POSITION_CLASS_ID = 0x900B;
inline constexpr SClass_ID CTRL_ROTATION_CLASS_ID = 0x900C;
inline constexpr SClass_ID CTRL_SCALE_CLASS_ID = 0x900D;

// Geometry and helpers.
inline constexpr Class_ID triObjectClassID{9, 0};
inline constexpr Class_ID polyObjectClassID{0x5D21369A, 0};
inline constexpr Class_ID BOXOBJ_CLASS_ID{0x10, 0};
inline constexpr Class_ID SPHERE_CLASS_ID{0x11, 0};
inline constexpr Class_ID CYLINDER_CLASS_ID{0x12, 0};
inline constexpr Class_ID DUMMY_CLASS_ID{0x876234, 0};
inline constexpr Class_ID POINTHELP_CLASS_ID{0x2013, 0};
inline constexpr Class_ID BONE_OBJ_CLASSID{0x28BF6E8D, 0x2ECCA840};
inline constexpr Class_ID TARGET_CLASS_ID{0x1020, 0};  // the target of a camera or light
inline constexpr Class_ID DERIVOB_CLASS_ID{1, 0};
// Cameras and lights.
inline constexpr Class_ID SIMPLE_CAM_CLASS_ID{0x1001, 0};  // free camera
inline constexpr Class_ID LOOKAT_CAM_CLASS_ID{0x1002, 0};  // target camera
inline constexpr Class_ID OMNI_LIGHT_CLASS_ID{0x1011, 0};
inline constexpr Class_ID DIR_LIGHT_CLASS_ID{0x1013, 0};
inline constexpr Class_ID SPOT_LIGHT_CLASS_ID{0x1014, 0};

// Controllers.
inline constexpr Class_ID LININTERP_FLOAT_CLASS_ID{0x2001, 0};
inline constexpr Class_ID LININTERP_POSITION_CLASS_ID{0x2002, 0};
inline constexpr Class_ID LININTERP_ROTATION_CLASS_ID{0x2003, 0};
inline constexpr Class_ID LININTERP_SCALE_CLASS_ID{0x2004, 0};
inline constexpr Class_ID PRS_CONTROL_CLASS_ID{0x2005, 0};
inline constexpr Class_ID LOOKAT_CONTROL_CLASS_ID{0x2006, 0};
inline constexpr Class_ID HYBRIDINTERP_FLOAT_CLASS_ID{0x2007, 0};     // Bezier float
inline constexpr Class_ID HYBRIDINTERP_POSITION_CLASS_ID{0x2008, 0};  // Bezier position
inline constexpr Class_ID HYBRIDINTERP_ROTATION_CLASS_ID{0x2009, 0};  // Bezier rotation
inline constexpr Class_ID HYBRIDINTERP_POINT3_CLASS_ID{0x200A, 0};    // Bezier point3
inline constexpr Class_ID HYBRIDINTERP_SCALE_CLASS_ID{0x2010, 0};     // Bezier scale
inline constexpr Class_ID EULER_CONTROL_CLASS_ID{0x2012, 0};          // rotation from three float controllers
inline constexpr Class_ID TCBINTERP_FLOAT_CLASS_ID{0x442311, 0};
inline constexpr Class_ID TCBINTERP_POSITION_CLASS_ID{0x442312, 0};
inline constexpr Class_ID TCBINTERP_ROTATION_CLASS_ID{0x442313, 0};
inline constexpr Class_ID TCBINTERP_POINT3_CLASS_ID{0x442314, 0};
inline constexpr Class_ID TCBINTERP_SCALE_CLASS_ID{0x442315, 0};

// Modifiers.
inline constexpr Class_ID SKIN_CLASSID{9815843, 87654};

// Materials and maps.
inline constexpr Class_ID DMTL_CLASS_ID{2, 0};  // the Standard material
inline constexpr Class_ID MULTI_CLASS_ID{0x200, 0};
inline constexpr Class_ID BAKE_SHELL_CLASS_ID{0x255, 0};
inline constexpr Class_ID BMTEX_CLASS_ID{0x240, 0};
// The shader material is found by its class name; this is its id in this host.
inline constexpr Class_ID DXMATERIAL_CLASS_ID{0x0ED995E4, 0x6133DAF2};
inline constexpr const char* kDxMaterialClassName = "DirectX 9 Shader";

// Interfaces asked of objects (GetInterface with a one-part id).
inline constexpr uint32_t I_KEYCONTROL = 0x1060;
inline constexpr uint32_t I_SKIN = 0x00010000;
inline constexpr uint32_t I_FACEDATAMGR = 0x2D0F4D60;
// The shader material's interface.
inline constexpr Interface_ID IDXMATERIAL_INTERFACE{0x55B3201D, 0x29AB7FC3};

}  // namespace Zint::Host

template <> struct std::hash<Zint::Host::Class_ID> {
    size_t operator()(const Zint::Host::Class_ID& id) const noexcept
    {
        return std::hash<uint64_t>()(uint64_t(id.PartA()) << 32 | id.PartB());
    }
};
