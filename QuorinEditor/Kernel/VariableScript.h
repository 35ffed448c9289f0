// Program variables bound to key paths of a VScript tree ("Block/Inner/key"), saved into a `Script`
// tree, loaded from a read `VScriptBlock` and reset to the values they had when bound.
#pragma once

#include "math/Vector3.h"

#include <string>
#include <vector>

namespace Zint {

class Script;
class VScriptBlock;

class VariableScript {
public:
    enum Type { kFloat = 0, kBool = 1, kInt = 2, kVector = 4, kString = 5 };

    // `path` must outlive the binding; `count` variables of the type follow each other in memory.
    void BindInt(const char* path, int* i, int sz = 1);
    void BindFloat(const char* path, float* f, int sz = 1);
    void BindBool(const char* path, bool* b, int sz = 1);
    void BindVector(const char* path, Vector3* v, int sz = 1);
    // `def` (may be null) is the default text; it must outlive the binding.
    void BindString(const char* path, std::string* s, const char* def, int sz = 1);

    // Appends a key per binding below `block`, creating the blocks of its path; with skipDefaults a
    // single variable still at its default is not written.
    void Save(Script* block, bool skipDefaults) const;
    // Reads every binding found below `block`; missing blocks or keys leave the variables alone, and
    // a key with fewer values than bound fills only the variables it has values for.
    void Load(const VScriptBlock& block) const;
    void ResetToDefaults() const;

    size_t GetNumBindings() const { return m_bindings.size(); }

private:
    struct Binding {
        void* address = nullptr;
        int count = 1;
        int type = kFloat;
        const char* path = nullptr;
        union {
            float f;
            bool b;
            int i;
        } def{};
        Vector3 defVector;
        const char* defText = nullptr;
    };
    struct Path {
        std::vector<std::string> blocks;
        std::string key;
    };
    static Binding MakeBinding(void* address, int count, int type, const char* path);
    static bool SplitPath(const char* path, Path& out);
    bool IsAtDefault(const Binding& b) const;
    bool Check(const char* path, const void* address, int sz) const;

    std::vector<Binding> m_bindings;
};

} // namespace Zint
