// The default effect of the sample game: lit by the HLSL pair, selected objects drawn in the
// selection colour by the assembly pixel shader.

renderstate Default = {
    pass = {
        CULLMODE = CCW;
        Texture[0] = DiffuseMap;
        VertexShader = "shaders:Default.vsh", ver: 2.0;
        PixelShader = "shaders:Default.psh", ver: 2.0, diffuse: 1;
    };
};

renderstate RenderSelected = {
    pass = {
        CULLMODE = NONE;
        PixelShaderConstant[0] = SelectionColor;
        VertexShader = "shaders:Default.vsh", ver: 2.0;
        PixelShader = "shaders:Selected.psa", ver: 1.1;
    };
};
