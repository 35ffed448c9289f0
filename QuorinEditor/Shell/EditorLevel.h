// The level the editor has open: a World made at start-up, loaded from a level file (.qlp) named on
// the command line. The console commands "open_level <path>" and "save_level <path>" work on it.
#pragma once

#include <memory>

namespace Zint {

class World;

class EditorLevel {
public:
    EditorLevel();
    ~EditorLevel();
    EditorLevel(const EditorLevel&) = delete;
    EditorLevel& operator=(const EditorLevel&) = delete;

    // Loads the first argument that ends in ".qlp" (any case); true when there is none or it loaded.
    bool OpenFromCommandLine(int argc, char** argv);
    bool Open(const char* path);
    bool Save(const char* path);
    World& GetWorld() { return *m_World; }

    // The level of the running editor, or null.
    static EditorLevel* GetCurrent();

private:
    std::unique_ptr<World> m_World;
};

} // namespace Zint
