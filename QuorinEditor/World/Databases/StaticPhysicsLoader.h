// Filling the static physics lists from the game's physics script (g_staticphysics), and the index
// translations between the full lists and their cloth and rigid-body subsets.
#pragma once

#include "World/Brushes/BrushPhysics.h"

namespace Zint {

namespace StaticPhysics {

// Reads the script the variable names; a missing or unreadable script warns and leaves the lists.
void Load(StaticPhysicsTemplates& lists);
// Reads one resolved script path; false (lists unchanged) when it does not load.
bool LoadFile(StaticPhysicsTemplates& lists, const char* path);

// The index of the same name in the target list (the first equal name), -1 when the index is outside
// the source list or the name is not in the target.
int Translate(const std::vector<std::string>& from, int index, const std::vector<std::string>& to);

int TemplateToRigidBodyIndex(int index);
int TemplateToClothIndex(int index);
int RigidBodyToTemplateIndex(int index);
int ClothToTemplateIndex(int index);
int MaterialToRigidBodyIndex(int index);
int MaterialToClothIndex(int index);
int RigidBodyToMaterialIndex(int index);
int ClothToMaterialIndex(int index);

} // namespace StaticPhysics

} // namespace Zint
