renderstate Default = {
    pass = {
        CULLMODE = NONE;
        VertexShader = "shaders:Terrain.vsh", ver: 2.0;
        PixelShader = "shaders:Terrain.psh", ver: 2.0;
    };
};
