/*
 * Keeps the enclosing kinds on a stack while a nested description is read, and only counts blocks
 * once one of them is skipped.
 */
#include "RenderSystem/Shaders/ShaderDescBlocks.h"

namespace Zint::Shader {

void DescBlockStack::Reset(BlockKind top)
{
    m_Depth = 0;
    m_Skipped = 0;
    m_Current = top;
}

DescBlockStack::BeginResult DescBlockStack::Begin(const char* type)
{
    if (m_Skipped || m_Current == BLOCK_NONE) {
        ++m_Skipped;
        return IGNORED;
    }
    const BlockKind inner = FindBlockType(m_Current, type);
    if (inner == BLOCK_NONE) {
        ++m_Skipped;
        return UNKNOWN;
    }
    if (m_Depth >= MAX_LOAD_STACK) {
        ++m_Skipped;
        return TOO_DEEP;
    }
    m_Stack[m_Depth++] = m_Current;
    m_Current = inner;
    return ENTERED;
}

void DescBlockStack::End()
{
    // Skipped blocks are the innermost ones, so they close first; m_Current was left untouched for
    // them.
    if (m_Skipped) {
        --m_Skipped;
        return;
    }
    if (m_Depth > 0)
        m_Current = m_Stack[--m_Depth];
}

} // namespace Zint::Shader
