// Program-wide shader parameters of the sample game: the colour of selected objects, the
// material's diffuse map, and what the World's passes feed: the depth bias and point-light depth
// parameters, the shadow map, the point lights' indirection cube, the projector's texture, the
// terrain's shadow map and the reflection map (core textures 0 to 4), the sun's colours and
// direction, the ocean, the screen and camera planes, the terrain's projection, map coordinates and
// compound mask, the skin's ambient and the reflection's power; the terrain's two layers; and the
// lightmap a brush is drawn with (the instance's object texture 0).

float4 SelectionColor = 1.0, 0.5, 0.0, 1.0;
float4 DepthBias = 0.0, 1.0, 0.0, 0.0;
float4 LightParamsQ = 1.0, 1.0, 1.0, 1.0;
float4 SunDirection = 0.0, -1.0, 0.0, 0.0;
float4 CameraPlanes = 1.0, 1500.0, 0.0, 0.0;
float4 ScreenSize = 1.0, 1.0, 0.0, 0.0;
float4 TerrainProj = 0.0, 0.0, 0.0, 0.0;
float4 TerrainMapCoords = 0.0, 0.0, 0.0, 0.0;
float4 HumanSkinAmbient = 0.5, 0.5, 0.5, 1.0;
float4 ReflectionPower = 0.0, 0.0, 0.0, 0.0;
float_array SunColors;
float_array OceanParams;

sampler DiffuseMap = {
    Texture = { slot: Material, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
};

sampler ShadowBuffer = {
    Texture = { slot: Core, index: 0 };
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = BORDER;
    AddressV = BORDER;
};

sampler IndirectionMap = {
    Texture = { slot: Core, index: 1 };
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler ProjectorTexture = {
    Texture = { slot: Core, index: 2 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler TerrainShadowmap = {
    Texture = { slot: Core, index: 3 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler ReflectionMap = {
    Texture = { slot: Core, index: 4 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler LightMap = {
    Texture = { slot: Object, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

sampler CompoundMask = {
    Texture = "textures:white.bmp";
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
};

sampler TerrainLayer0 = {
    Texture = { slot: Material, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

sampler TerrainLayer1 = {
    Texture = { slot: Material, index: 1 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};
