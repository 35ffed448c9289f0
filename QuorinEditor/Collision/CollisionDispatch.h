#pragma once
// Class-pair dispatch: three 8 x 8 tables (contacts, overlap tests, face queries) indexed by
// the class ids of the two objects, filled once by InitCollision. A pair registered in one
// order serves the other order too: the objects are exchanged and, for contacts, the normals
// negated and the object pointers swapped back.

#include "Collision/CollisionObject.h"

namespace Zint {

// Registration: the first registration of a pair wins; [j][i] is filled mirrored when empty.
void SetCollideFunction(CollideFunction fn, int i, int j);
void SetTestFunction(CollideTestFunction fn, int i, int j);
void SetFaceQueryFunction(FaceQueryFunction fn, int i, int j);

// Clears and fills all tables (and the identity matrix). Safe to run again.
void InitCollision();

// Number of contacts written to contacts (at most maxContacts); 0 for an unregistered pair.
int Collide(const CollisionObject* o1, const CollisionObject* o2, int maxContacts, CollisionContact* contacts);
// True when the objects overlap; false for an unregistered pair.
bool CollideTest(const CollisionObject* obj1, const CollisionObject* obj2);

// Table entries, for callers that look a pair up themselves (no dispatch operation reads the
// face-query table).
struct CollideEntry {
    CollideFunction Function = nullptr;
    bool Swapped = false;
};
struct TestEntry {
    CollideTestFunction Function = nullptr;
    bool Swapped = false;
};
struct FaceQueryEntry {
    FaceQueryFunction Function = nullptr;
    bool Swapped = false;
};
CollideEntry GetCollideEntry(int i, int j);
TestEntry GetTestEntry(int i, int j);
FaceQueryEntry GetFaceQueryEntry(int i, int j);

// Turns a collision material name from a model file into a surface id; 0 while no hook is set.
using CollisionMaterialHook = int (*)(const char* materialName);
void SetCollisionCallback(CollisionMaterialHook hook);
int CallCollisionCallback(const char* materialName);

// The identity matrix used for objects without a Transform where a function allows that.
const Matrix& CollisionIdentity();

}  // namespace Zint
