// The default effect of the sample game: lit by the HLSL pair, selected objects drawn in the
// selection colour by the assembly pixel shader. The casters' depth for the shadow maps, the
// receivers of the sun's and the point lights' shadows, the projector passes (without and with
// shadow) and the baked shadow-mask pass have render states of their own. Loaded with
// SHADER_LIGHTMAP (a brush drawn with its lightmap), the opaque and the receiver states also multiply
// by the lightmap at the second texture coordinates.

#ifdef SHADER_LIGHTMAP
renderstate Default = {
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = LightMap;
        VertexShader = "shaders:DefaultLightmap.vsh", ver: 2.0;
        PixelShader = "shaders:DefaultLightmap.psh", ver: 2.0, diffuse: 1;
    };
};
#else
shader condition = "shaders:Default.fx", SHADER_LIGHTMAP;

renderstate Default = {
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        VertexShader = "shaders:Default.vsh", ver: 2.0;
        PixelShader = "shaders:Default.psh", ver: 2.0, diffuse: 1;
    };
};
#endif

renderstate RenderSelected = {
    pass = {
        CULLMODE = NONE;
        PixelShaderConstant[0] = SelectionColor;
        VertexShader = "shaders:Default.vsh", ver: 2.0;
        PixelShader = "shaders:Selected.psa", ver: 1.1;
    };
};

renderstate RenderShadowMap = {
    pass = {
        VertexShader = "shaders:ShadowDepth.vsh", ver: 3.0;
        PixelShader = "shaders:ShadowDepth.psh", ver: 3.0;
    };
};

renderstate ShadowReceiver = {
    condition = { shadows = TRUE; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = ShadowBuffer;
#ifdef SHADER_LIGHTMAP
        Texture[2] = LightMap;
#endif
        PixelShaderConstant[20] = Light_Attenuation;
        PixelShaderConstant[21] = Light_Diffuse;
        PixelShaderConstant[22] = DepthBias;
        PixelShaderConstant[23] = LightParamsQ;
#ifdef SHADER_LIGHTMAP
        VertexShader = "shaders:ReceiverLightmap.vsh", ver: 3.0;
        PixelShader = "shaders:ReceiverLightmap.psh", ver: 3.0;
#else
        VertexShader = "shaders:Receiver.vsh", ver: 3.0;
        PixelShader = "shaders:Receiver.psh", ver: 3.0;
#endif
    };
};

renderstate ProjectorLit = {
    condition = { lightpass = TRUE; projectorlights = 1; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = ShadowBuffer;
        Texture[2] = ProjectorTexture;
        PixelShaderConstant[21] = Light_Diffuse;
        VertexShader = "shaders:Projector.vsh", ver: 3.0;
        PixelShader = "shaders:ProjectorLit.psh", ver: 3.0;
    };
};

renderstate ProjectorShadowed = {
    condition = { lightpass = TRUE; projectorlights = 1; shadows = TRUE; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        Texture[1] = ShadowBuffer;
        Texture[2] = ProjectorTexture;
        PixelShaderConstant[21] = Light_Diffuse;
        PixelShaderConstant[22] = DepthBias;
        VertexShader = "shaders:Projector.vsh", ver: 3.0;
        PixelShader = "shaders:ProjectorShadowed.psh", ver: 3.0;
    };
};

renderstate ShadowMask = {
    condition = { shadowmask = TRUE; };
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        PixelShaderConstant[20] = Light_Attenuation;
        PixelShaderConstant[21] = Light_Diffuse;
        VertexShader = "shaders:ShadowMask.vsh", ver: 3.0;
        PixelShader = "shaders:ShadowMask.psh", ver: 3.0;
    };
};
