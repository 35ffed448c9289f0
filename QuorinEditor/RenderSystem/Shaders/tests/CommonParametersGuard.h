// The program-wide shader parameters as a test found them, put back when it ends. The set never removes
// an entry (its indices stay valid for the run), so a test that loads a shader list's common file, or adds
// parameters itself, would otherwise hand them to every later test of the same process.
#pragma once

#include "RenderSystem/Shaders/ShaderParameters.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace Zint::RenderTest {

class CommonParametersGuard {
public:
    CommonParametersGuard()
        : m_Floats(Params().m_Floats), m_Vectors(Params().m_Vectors), m_Ints(Params().m_Ints),
          m_Arrays(Params().m_Arrays), m_Textures(Params().m_Textures),
          m_ConstTextureOwners(Params().m_ConstTextureOwners),
          m_NumConstTextures(Params().m_ConstTextures.GetNumTextures())
    {
        std::copy(std::begin(Params().m_TextureSources), std::end(Params().m_TextureSources), m_Sources);
    }
    CommonParametersGuard(const CommonParametersGuard&) = delete;
    CommonParametersGuard& operator=(const CommonParametersGuard&) = delete;
    // After the test's server went: the constant slots it loaded hold no texture any more.
    ~CommonParametersGuard()
    {
        Shader::Parameters& p = Params();
        p.m_Floats = m_Floats;
        p.m_Vectors = m_Vectors;
        p.m_Ints = m_Ints;
        p.m_Arrays = m_Arrays;
        p.m_Textures = m_Textures;
        p.m_ConstTextureOwners = m_ConstTextureOwners;
        if (p.m_ConstTextures.GetNumTextures() != m_NumConstTextures)
            p.m_ConstTextures.SetNumTextures(m_NumConstTextures);
        std::copy(std::begin(m_Sources), std::end(m_Sources), p.m_TextureSources);
    }

private:
    static Shader::Parameters& Params() { return Shader::GetCommonParameters(); }

    std::vector<Shader::FloatParam> m_Floats;
    std::vector<Shader::VectorParam> m_Vectors;
    std::vector<Shader::IntParam> m_Ints;
    std::vector<Shader::ArrayParam> m_Arrays;
    std::vector<Shader::TextureParam> m_Textures;
    std::vector<int> m_ConstTextureOwners;
    int m_NumConstTextures = 0;
    TextureArray* m_Sources[Shader::TEXTURE_NUMBER_SLOTS] = {};
};

} // namespace Zint::RenderTest
