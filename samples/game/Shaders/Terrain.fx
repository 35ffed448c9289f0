// The terrain effect of the sample game: the lit vertex colours, or with texture layers the two
// layers of a face's material blended by the vertex alpha under them; and the receivers of the sun's
// cascades (the terrain's receiver variants, with and without texture layers) darkened where the
// cascade's shadow map holds a nearer caster.

renderstate Default = {
    pass = {
        CULLMODE = NONE;
        VertexShader = "shaders:Terrain.vsh", ver: 2.0;
        PixelShader = "shaders:Terrain.psh", ver: 2.0;
    };
};

renderstate DefaultLayers = {
    condition = { dirlights = 1; bump = TRUE; };
    pass = {
        CULLMODE = NONE;
        Texture[0] = TerrainLayer0;
        Texture[1] = TerrainLayer1;
        VertexShader = "shaders:TerrainLayers.vsh", ver: 2.0;
        PixelShader = "shaders:TerrainLayers.psh", ver: 2.0;
    };
};

renderstate DefaultLayersLightmap = {
    condition = { dirlights = 1; bump = TRUE; detail = TRUE; };
    pass = {
        CULLMODE = NONE;
        Texture[0] = TerrainLayer0;
        Texture[1] = TerrainLayer1;
        VertexShader = "shaders:TerrainLayers.vsh", ver: 2.0;
        PixelShader = "shaders:TerrainLayers.psh", ver: 2.0;
    };
};

renderstate ShadowReceiver = {
    condition = { shadows = TRUE; dirlights = 1; };
    pass = {
        CULLMODE = NONE;
        Texture[1] = ShadowBuffer;
        PixelShaderConstant[22] = DepthBias;
        VertexShader = "shaders:TerrainReceiver.vsh", ver: 3.0;
        PixelShader = "shaders:TerrainReceiver.psh", ver: 3.0;
    };
};

renderstate ShadowReceiverLayers = {
    condition = { shadows = TRUE; dirlights = 1; bump = TRUE; };
    pass = {
        CULLMODE = NONE;
        Texture[0] = TerrainLayer0;
        Texture[1] = ShadowBuffer;
        Texture[2] = TerrainLayer1;
        PixelShaderConstant[22] = DepthBias;
        VertexShader = "shaders:TerrainReceiver.vsh", ver: 3.0;
        PixelShader = "shaders:TerrainReceiverLayers.psh", ver: 3.0;
    };
};
