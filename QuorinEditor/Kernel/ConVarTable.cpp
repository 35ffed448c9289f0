// The editor's console variables, in the order they link into the list.
#include "Kernel/ConVarTable.h"

#include "Kernel/ConVarRegistry.h"

namespace Zint {

// Variables are constructed from top to bottom here, and LoadAll and SaveAll visit the archived
// ones in list order. The quoted text is both the profile key and what Find compares: renaming it
// leaves a stored value behind under the old key, and two names that differ only in case would
// hide one variable from Find, which returns the first match. The listener's address can be passed
// this early because g_ConVarRegistry is constinit and so is ready before any constructor here
// runs.
ConVar e_showwarnings("e_showwarnings", true, &g_ConVarRegistry);
ConVar g_soundenabled("g_soundenabled", true, &g_ConVarRegistry);
// Without a listener, LoadAll and SaveAll pass over the variable, so it starts as false on every
// run. Giving it one later through SetListener would bring it into both.
ConVar r_showmemstat("r_showmemstat", false);
ConVar r_tvpaint_showsel("r_tvpaint_showsel", false);
ConVar r_tvpaint_moveveg("r_tvpaint_moveveg", false);
ConVar e_gizmotext("e_gizmotext", true, &g_ConVarRegistry);
ConVar r_noalbedo("r_noalbedo", false);
ConVar r_shadercache("r_shadercache", false, &g_ConVarRegistry);
ConVar r_shaderusecache("r_shaderusecache", true, &g_ConVarRegistry);
ConVar r_use3dc("r_use3dc", false, &g_ConVarRegistry);
ConVar r_shader_print_notfound("r_shader_print_notfound", false);
ConVar g_texture_preview_use_alpha("g_texture_preview_use_alpha", true);
ConVar generate_mg_firepoint("generate_mg_firepoint", true, &g_ConVarRegistry);
ConVar generate_hg_firepoint("generate_hg_firepoint", false, &g_ConVarRegistry);
// The literal's type picks the constructor and with it the variable's type for good: 0 makes an
// int, where false would make a bool on which GetInt is reported and reads 0.
ConVar ai_genseed("ai_genseed", 0);
ConVar r_terrain_showvc("r_terrain_showvc", false);
ConVar r_terrain_showvca("r_terrain_showvca", true);
ConVar e_vegsaveheight("e_vegsaveheight", true);
ConVar bsp_import("bsp_import", false);
ConVar r_terrain("r_terrain", true);
ConVar r_fog("r_fog", true);
ConVar r_shadows("r_shadows", true);
ConVar r_wireframe("r_wireframe", false);
ConVar r_sky("r_sky", true);
ConVar r_batched("r_batched", true);
ConVar r_brushes("r_brushes", true);
ConVar r_viewoccluders("r_viewoccluders", true);
ConVar r_visarea("r_visarea", true);
ConVar d_view_collision("d_view_collision", false);
ConVar r_showbrushoccl("r_showbrushoccl", false);
ConVar r_portals("r_portals", true);
ConVar r_triggers("r_triggers", true);
ConVar r_aiareas("r_aiareas", true);
ConVar d_view_cover_generator("d_view_cover_generator", false);
ConVar r_entitys("r_entitys", true);
ConVar r_occlusion("r_occlusion", true);
// The one archived entry among the switches from r_terrain_showvc to s_report_sound; the others
// there return to their defaults on the next start.
ConVar r_showselected("r_showselected", true, &g_ConVarRegistry);
ConVar r_showglow("r_showglow", false);
ConVar r_hidefrozen("r_hidefrozen", false);
ConVar d_view_reflections("d_view_reflections", false);
ConVar r_occl_planes("r_occl_planes", false);
ConVar r_reflections("r_reflections", true);
ConVar r_hdri("r_hdri", true);
ConVar r_sounds("r_sounds", true);
ConVar r_tagpoints("r_tagpoints", true);
ConVar r_waypoints("r_waypoints", true);
ConVar r_vegetation("r_vegetation", true);
ConVar r_effects("r_effects", true);
ConVar r_dclipportal("r_dclipportal", false);
ConVar r_waypointzone("r_waypointzone", true);
ConVar r_brushcustomparams("r_brushcustomparams", true);
ConVar r_waypointvisionlevel("r_waypointvisionlevel", false);
ConVar r_wayportallinks("r_wayportallinks", true);
ConVar r_showlights("r_showlights", true);
ConVar r_colbrushbface("r_colbrushbface", true);
ConVar r_depthmap("r_depthmap", true);
ConVar r_ssao("r_ssao", true);
ConVar veg_lockpaintsize("veg_lockpaintsize", false);
ConVar veg_paintseed("veg_paintseed", 0);
ConVar s_report_sound("s_report_sound", false);
// An archived bool is written as "1" or "0" and read back through its leading integer, so a
// hand-edited "2" gives true, while the word "true" has no digits, counts as 0 and gives false.
ConVar l_dmapdxt5("l_dmapdxt5", false, &g_ConVarRegistry);
ConVar l_dmapydef("l_dmapydef", false, &g_ConVarRegistry);
ConVar l_dmapaa("l_dmapaa", false, &g_ConVarRegistry);
ConVar l_dmapusesample("l_dmapusesample", false, &g_ConVarRegistry);
ConVar l_maskmaterial("l_maskmaterial", false);
ConVar r_lightmapwarnings("r_lightmapwarnings", false);

// This name has no entry in kProfileVarRanges, so a stored number only has to fit an int; code
// that uses the value has to cope with numbers it does not know.
ConVar g_soundengine("g_soundengine", 2, &g_ConVarRegistry);
ConVar g_soundspeakers("g_soundspeakers", 2, &g_ConVarRegistry);
ConVar g_sounddevice("g_sounddevice", -1, &g_ConVarRegistry);
namespace {
// SetNamedValues keeps only the pointer, so the table needs static storage. On save, -2 is written
// as "none"; on load, "none" is looked up here first and gives -2 again. A text that matches no
// word is parsed as a number, so "3" gives 3 and an unknown word counts as 0.
constexpr ConVar::NamedValue kSoundDeviceWords[] = {{"none", kSoundDeviceNone}, {"loopback", kSoundDeviceLoopback}};
// The comma expression exists for its side effect: it attaches the words during static
// initialisation, before any LoadAll called from main on. It must stay below g_sounddevice, which
// has to be constructed first, and the count must follow the table's length.
[[maybe_unused]] const bool s_soundDeviceWords = (g_sounddevice.SetNamedValues(kSoundDeviceWords, 2), true);
} // namespace
// The profile range for this name is 0 to 2, so the default is already the highest setting. A
// further level needs the upper bound in kProfileVarRanges raised as well, or its stored value is
// refused on load.
ConVar e_multisample("e_multisample", 2, &g_ConVarRegistry);
ConVar l_skipmatalpha("l_skipmatalpha", 64);
ConVar r_terrain_showchnl("r_terrain_showchnl", -1);
ConVar build_id("build_id", 0);
ConVar g_outdoor_vision_map_size("g_outdoor_vision_map_size", 2048, &g_ConVarRegistry);
ConVar r_texfilter("r_texfilter", 2, &g_ConVarRegistry);
ConVar r_shadowmapsize("r_shadowmapsize", 1024);
ConVar e_warnings("e_warnings", 3);
ConVar r_csmsplits("r_csmsplits", 3);
ConVar l_dmapmaxsize("l_dmapmaxsize", 256, &g_ConVarRegistry);
ConVar l_dmapblur("l_dmapblur", 2, &g_ConVarRegistry);
// The seed of every bake's random generator; 0 takes the millisecond clock as the bake starts.
ConVar l_bakeseed("l_bakeseed", 0);
// The threads of a bake's photon tracing and lumel passes; 0 is every core.
ConVar l_bakethreads("l_bakethreads", 0);
// The lightmap compressor: a path, or a program name looked for along PATH; and how many seconds one
// file may take before it is killed.
ConVar l_nvcompress("l_nvcompress", "nvcompress", &g_ConVarRegistry);
ConVar l_compresstimeout("l_compresstimeout", 120, &g_ConVarRegistry);
ConVar r_normalmapcutmips("r_normalmapcutmips", 0, &g_ConVarRegistry);

// The f suffix is required: a plain 1.0 is a double, which converts equally well to bool, int and
// float and makes the call ambiguous, while a bare 1 would quietly make an int variable.
ConVar e_snapradius("e_snapradius", 1.0f);
ConVar g_editorbrightness("g_editorbrightness", 0.0f, &g_ConVarRegistry);
ConVar e_gizmosize("e_gizmosize", 10.0f, &g_ConVarRegistry);
// Saved with "%f", so 30 is stored as "30.000000" and six decimals survive a restart. Loading
// accepts 0 to 100000 for this name.
ConVar r_camspeed("r_camspeed", 30.0f, &g_ConVarRegistry);
ConVar r_terrain_detstart("r_terrain_detstart", 200.0f);
ConVar r_terrain_detend("r_terrain_detend", 400.0f);
ConVar r_cameradist("r_cameradist", 1500.0f, &g_ConVarRegistry);
// Loading accepts 0.1 to 10 for this name, so a stored 0 is turned down and the value in force
// stays.
ConVar r_gamma("r_gamma", 1.0f, &g_ConVarRegistry);
ConVar r_occl_reject("r_occl_reject", 0.15f);
ConVar r_csmdist("r_csmdist", 1000.0f);
ConVar r_shadowsplitcambias("r_shadowsplitcambias", 500.0f);
ConVar r_shadowsplitlightbias("r_shadowsplitlightbias", 100.0f);
ConVar r_snapoffset("r_snapoffset", 50.0f, &g_ConVarRegistry);

// The doubled backslash is one character in the text, and the profile receives the text as it
// stands. Load treats an empty entry like a missing one, so clearing this setting brings the
// default back on the next run.
ConVar e_scriptsdir("e_scriptsdir", "editor:Scripts\\", &g_ConVarRegistry);
ConVar e_bind_script_1("e_bind_script_1", "", &g_ConVarRegistry);
ConVar e_bind_script_2("e_bind_script_2", "", &g_ConVarRegistry);
ConVar e_bind_script_3("e_bind_script_3", "", &g_ConVarRegistry);
ConVar e_bind_script_4("e_bind_script_4", "", &g_ConVarRegistry);
ConVar e_bind_script_5("e_bind_script_5", "", &g_ConVarRegistry);
ConVar e_bind_script_6("e_bind_script_6", "", &g_ConVarRegistry);
ConVar e_bind_script_7("e_bind_script_7", "", &g_ConVarRegistry);
ConVar e_bind_script_8("e_bind_script_8", "", &g_ConVarRegistry);
ConVar e_bind_script_9("e_bind_script_9", "", &g_ConVarRegistry);
ConVar g_gamedir("g_gamedir", "", &g_ConVarRegistry);
ConVar g_xboxdir("g_xboxdir", "", &g_ConVarRegistry);
ConVar g_modelsdir("g_modelsdir", "Models\\", &g_ConVarRegistry);
ConVar g_gameprofiles("g_gameprofiles", "My Games\\Quorin_2", &g_ConVarRegistry);
ConVar g_basesoundsfx("g_basesoundsfx", "game:Sounds\\basesoundsfx.zintvs");
ConVar g_surfacesdesc("g_surfacesdesc", "game:Scripts\\Surfaces.zintvs", &g_ConVarRegistry);
ConVar anchor_unique_id_prefix("anchor_unique_id_prefix", "AN", &g_ConVarRegistry);
ConVar r_animationdatabase_dir("r_animationdatabase_dir", "editor:animDatabase.zintvs");
ConVar r_physicsdatabase_dir("r_physicsdatabase_dir", "editor:physicsDatabase.zintvs");
ConVar e_templatesdir("e_templatesdir", "game:Scripts\\Templates\\", &g_ConVarRegistry);
ConVar e_polyshapedir("e_polyshapedir", "editor:PolyShapes\\", &g_ConVarRegistry);
ConVar g_staticphysics("g_staticphysics", "game:Scripts\\Physics.zintvs");
ConVar g_terraintexdir("g_terraintexdir", "textures:Terrain\\", &g_ConVarRegistry);
ConVar g_terrain_shaderid("g_terrain_shaderid", "Terrain", &g_ConVarRegistry);
ConVar g_firepointpath("g_firepointpath", "game:Scripts\\anchors.zintvs");
ConVar g_shaders("g_shaders", "shaders:Shaders.zintvs", &g_ConVarRegistry);
// The most VM instructions one script run may take (pattern and table library work counted alike);
// 0 for no limit.
ConVar s_scriptsteps("s_scriptsteps", 1000000000, &g_ConVarRegistry);

} // namespace Zint
