xrenderstate Lit = {
 condition = { pointlights = 2; };
 pass = { CULLMODE = NONE; COLOROP[0] = MODULATE; VertexShaderConstant[4] = MaterialConstant_1.xy, 1; PixelShaderConstant[0] = Light1_Diffuse, count: 2; };
 blend AlphaBlend = "r.rs";
};
shader lod = "g.fx", 2;
renderstate Default = "r.rs";
constant_modifier = { add = c0, c1, c2; };
pass = { ZENABLE = 1; };
