// The D3DX shader subset: HLSL compilation, assembly, constant tables and disassembly, with the
// buffer and include interfaces they hand data through.
#pragma once

#include "Platform/d3d9/device/D3D9.h"

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

enum D3DXINCLUDE_TYPE : DWORD { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// Supplied by the caller: opens an #include file and frees what it handed out.
class ID3DXInclude {
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    ~ID3DXInclude() = default;
};

class ID3DXBuffer : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

HRESULT D3DXCreateBuffer(DWORD bytes, ID3DXBuffer** buffer);

enum D3DXREGISTER_SET : DWORD { D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3 };

enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5
};

enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14
};

using D3DXHANDLE = LPCSTR;

struct D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
};

struct D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
};

// The constant table of compiled code. Handles are valid while the table lives; a name is
// accepted wherever a handle is.
class ID3DXConstantTable : public ID3DXBuffer {
public:
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* descs, UINT* count) = 0;
    virtual UINT GetSamplerIndex(D3DXHANDLE sampler) = 0;
    virtual D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) = 0;

protected:
    ~ID3DXConstantTable() = default;
};

HRESULT D3DXCompileShader(LPCSTR source, UINT sourceLength, const D3DXMACRO* defines, ID3DXInclude* include,
                          LPCSTR functionName, LPCSTR profile, DWORD flags, ID3DXBuffer** shader,
                          ID3DXBuffer** errorMessages, ID3DXConstantTable** constantTable);
HRESULT D3DXAssembleShader(LPCSTR source, UINT sourceLength, const D3DXMACRO* defines, ID3DXInclude* include,
                           DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errorMessages);
HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** constantTable);
HRESULT D3DXDisassembleShader(const DWORD* shader, BOOL enableColorCode, LPCSTR comments,
                              ID3DXBuffer** disassembly);
// Size of the code in bytes up to and with its end token; 0 when it has none.
UINT D3DXGetShaderSize(const DWORD* function);
