// Program-wide shader parameters of the sample game: the colour of selected objects, the
// material's diffuse map, and what the World's shadow and projector passes feed: the depth bias
// and point-light depth parameters, the shadow map, the point lights' indirection cube and the
// projector's texture (core textures 0, 1 and 2).

float4 SelectionColor = 1.0, 0.5, 0.0, 1.0;
float4 DepthBias = 0.0, 1.0, 0.0, 0.0;
float4 LightParamsQ = 1.0, 1.0, 1.0, 1.0;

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
