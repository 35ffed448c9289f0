#pragma once
// The block kinds a shader description reader is inside. An unknown block (or one past the depth limit)
// is skipped with its contents only: its end brings back the enclosing kind.

#include "RenderSystem/Shaders/ShaderDescKeywords.h"

#include <array>

namespace Zint::Shader {

class DescBlockStack {
public:
    static constexpr int MAX_LOAD_STACK = 16;

    enum BeginResult { ENTERED, UNKNOWN, TOO_DEEP, IGNORED };

    void Reset(BlockKind top);
    BlockKind Current() const { return m_Skipped ? BLOCK_NONE : m_Current; }
    int Depth() const { return m_Depth + m_Skipped; }

    // Enters a block of that type. ENTERED: Current() is the block's kind. UNKNOWN: the type means
    // nothing here; TOO_DEEP: MAX_LOAD_STACK blocks are open; IGNORED: the enclosing block is skipped.
    // In the last three the block is skipped until its End.
    BeginResult Begin(const char* type);
    // Enters a block that is skipped with its contents until its End, whatever its type.
    void Skip() { ++m_Skipped; }
    // Leaves the innermost block; the kind it was entered from is current again. Extra ends do nothing.
    void End();

private:
    std::array<BlockKind, MAX_LOAD_STACK> m_Stack{};
    int m_Depth = 0;
    int m_Skipped = 0; // blocks inside a skipped one, itself included
    BlockKind m_Current = BLOCK_NONE;
};

} // namespace Zint::Shader
