// Constant modifiers: a small register machine that animates shader constants per draw. A command
// reads the time register ("dt"), four program-wide temporaries ("r0"-"r3"), the owner's four
// constants ("c0"-"c3") and named vector parameters of the common shader parameters.
#pragma once

#include <cstdint>

namespace Zint {

inline constexpr int MATCMOD_MAX_NUM_CONSTANTS = 4;

class ShaderConstantModifier {
public:
    // A register: four floats, or the index of a common vector parameter for a named operand.
    union Operand {
        float* Reg;
        intptr_t Param;
    };
    enum { OP_DEST = 0, OP_SRC0, OP_SRC1, OP_SRC2, OP_COUNT };

    Operand m_Operand[OP_COUNT];
    uint8_t m_Component[OP_COUNT][4];
    uint8_t m_Named[OP_COUNT];
    int32_t m_Code;
    ShaderConstantModifier* m_Next;
    void* m_Owner;

    // A new command from the pool, or null with a warning naming the owner and the bad text.
    static ShaderConstantModifier* ParseCommand(const char* ownerName, float (*constants)[4], const char* command,
                                                const char* dest, const char* src0, const char* src1,
                                                const char* src2);
    // Sets the time register to (x, y, z) and runs the list in order.
    static void Execute(ShaderConstantModifier* first, float x, float y, float z);
    // "dt", "r0".."r3", "c0".."c3" or the parameter's name; null when none matches.
    static const char* GetRegisterName(const Operand& operand, bool named, float (*constants)[4]);
    static ShaderConstantModifier* NewCommand();
    static void FreeCommand(ShaderConstantModifier* command);

    // The program-wide registers, for tests and callers that inspect them.
    static float* TimeRegister();
    static float* Temporary(int index);
};

} // namespace Zint
