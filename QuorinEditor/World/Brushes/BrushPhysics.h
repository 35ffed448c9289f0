// Physics of brushes: the lists of physics shapes, materials and templates brushes index into, the
// physics database that maps model names to physics values, and the springs collected at export.
#pragma once

#include "math/Box3.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class World;
class WorldBrush;

// The static physics lists (filled at start-up; five default shapes until then).
struct StaticPhysicsTemplates {
    std::vector<std::string> shapes{"Box", "Sphere", "CylinderX", "CylinderY", "CylinderZ"};
    std::vector<std::string> materials;
    std::vector<float> densities;            // one per material
    std::vector<std::string> templates;
    std::vector<bool> freeboxExcluded;       // one per template: its "EditorFreeboxGenerator" is false
    // The subsets marked for cloth or rigid-body use by their block's "editor" text.
    std::vector<std::string> clothTemplates, clothMaterials, rigidBodyTemplates, rigidBodyMaterials;

    static StaticPhysicsTemplates& Get();
    // Index of the name (exact) in a list, -1 when absent.
    static int Find(const std::vector<std::string>& list, const char* name);
    static const char* NameAt(const std::vector<std::string>& list, int index);
    float GetDensity(int material) const;
    // The mass of a body of the shape filling the box.
    float ComputeMass(int material, int shape, const Box3& box, float weight) const;
};

struct PhysicsRecord {
    std::string model;
    uint8_t material = 0;
    uint8_t shape = 0;
    uint8_t templ = 0;
    float weight = 1.0f;
};

namespace PhysicsDatabase {
// Appends the file's records; false when the file does not read or a "Brush" block lacks a key.
bool Load(std::vector<PhysicsRecord>& records, const char* path);
// The first record of the brush's model gives it its values.
void AssignToBrush(const std::vector<PhysicsRecord>& records, WorldBrush& brush);
// The selection's brushes take their values from the database (null: the console variable's path).
void AssignToSelection(World& world, const char* path);
// Merges the level's physics brushes into the database and writes it. A database that exists but does
// not load is left as it is (false): one level's brushes never replace every other level's records.
bool UpdateFromLevel(World& world, const char* path);
// Writes the records as a database file (kept as it was when the write fails).
bool Save(const std::vector<PhysicsRecord>& records, const char* path);
} // namespace PhysicsDatabase

// A spring helper as the export finds it: type 0..5 of "box|sphere|point|line|cylinder|capsule" and its
// three custom texts.
struct SpringHelper {
    Vector3 position;
    Quaternion rotation;
    float length = 0.0f;
    int type = 0;
    std::string custom1, custom2, custom3;
};

// Rebuilds every brush's springs from the helpers: before the brush list is exported.
void ExportSprings(World& world, const std::vector<SpringHelper>& helpers);

} // namespace Zint
