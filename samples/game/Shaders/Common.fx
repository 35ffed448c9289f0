// Program-wide shader parameters of the sample game: the colour of selected objects and the
// material's diffuse map.

float4 SelectionColor = 1.0, 0.5, 0.0, 1.0;

sampler DiffuseMap = {
    Texture = { slot: Material, index: 0 };
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
};
