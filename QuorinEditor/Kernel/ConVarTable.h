// The editor's console variables, with their defaults. The archived ones keep their values in the
// profile through `g_ConVarRegistry`; the others start from their defaults every run.
#pragma once

#include "Kernel/ConVar.h"

namespace Zint {

// These declarations all look alike, yet the type, default and listener are fixed by the
// definitions in ConVarTable.cpp. From here to r_lightmapwarnings the variables are bools, apart
// from the ints ai_genseed and veg_paintseed. A getter of the wrong type still compiles; it is
// reported at run time and reads 0, false or "". Static initialisers in other source files must
// not rely on these objects, as they may run before the objects are constructed.
extern ConVar e_showwarnings;
extern ConVar g_soundenabled;
extern ConVar r_showmemstat;
extern ConVar r_tvpaint_showsel;
extern ConVar r_tvpaint_moveveg;
extern ConVar e_gizmotext;
extern ConVar r_noalbedo;
extern ConVar r_shadercache;
extern ConVar r_shaderusecache;
extern ConVar r_use3dc;
extern ConVar r_shader_print_notfound;
extern ConVar g_texture_preview_use_alpha;
extern ConVar generate_mg_firepoint;
extern ConVar generate_hg_firepoint;
// The seed of AI generation's random numbers (0: the clock); the generators reseed on every set.
extern ConVar ai_genseed;
extern ConVar r_terrain_showvc;
extern ConVar r_terrain_showvca;
extern ConVar e_vegsaveheight;
extern ConVar bsp_import;
extern ConVar r_terrain;
extern ConVar r_fog;
extern ConVar r_shadows;
extern ConVar r_wireframe;
extern ConVar r_sky;
extern ConVar r_batched;
extern ConVar r_brushes;
extern ConVar r_viewoccluders;
extern ConVar r_visarea;
extern ConVar d_view_collision;
extern ConVar r_showbrushoccl;
extern ConVar r_portals;
extern ConVar r_triggers;
extern ConVar r_aiareas;
extern ConVar d_view_cover_generator;
extern ConVar r_entitys;
extern ConVar r_occlusion;
extern ConVar r_showselected;
extern ConVar r_showglow;
extern ConVar r_hidefrozen;
extern ConVar d_view_reflections;
extern ConVar r_occl_planes;
extern ConVar r_reflections;
extern ConVar r_hdri;
extern ConVar r_sounds;
extern ConVar r_tagpoints;
extern ConVar r_waypoints;
extern ConVar r_vegetation;
extern ConVar r_effects;
extern ConVar r_dclipportal;
extern ConVar r_waypointzone;
extern ConVar r_brushcustomparams;
extern ConVar r_waypointvisionlevel;
extern ConVar r_wayportallinks;
extern ConVar r_showlights;
extern ConVar r_colbrushbface;
extern ConVar r_depthmap;
extern ConVar r_ssao;
extern ConVar veg_lockpaintsize;
extern ConVar veg_paintseed;
extern ConVar s_report_sound;
extern ConVar l_dmapdxt5;
extern ConVar l_dmapydef;
extern ConVar l_dmapaa;
extern ConVar l_dmapusesample;
extern ConVar l_maskmaterial;
extern ConVar r_lightmapwarnings;

// From here to r_normalmapcutmips the variables are ints, read with GetInt, except for the string
// l_nvcompress.
extern ConVar g_soundengine;
extern ConVar g_soundspeakers;
extern ConVar g_sounddevice;
// The words g_sounddevice takes beside a device's index (-1 is the system's default): a device that
// plays nothing, and one that renders into memory when asked.
constexpr int kSoundDeviceNone = -2;
// Each word needs its own number, below -1 so that it meets neither the default nor a device
// index. The profile stores the word rather than the number, so "loopback" follows this constant
// if it changes.
constexpr int kSoundDeviceLoopback = -3;
// A level, not a sample count: 0 is none, 1 is x2 and 2 is x4.
extern ConVar e_multisample;
extern ConVar l_skipmatalpha;
extern ConVar r_terrain_showchnl;
extern ConVar build_id;
extern ConVar g_outdoor_vision_map_size;
extern ConVar r_texfilter;
extern ConVar r_shadowmapsize;
extern ConVar e_warnings;
extern ConVar r_csmsplits;
extern ConVar l_dmapmaxsize;
extern ConVar l_dmapblur;
extern ConVar l_bakeseed;
extern ConVar l_nvcompress;
extern ConVar l_compresstimeout;
extern ConVar r_normalmapcutmips;

// From here to r_snapoffset the variables are floats, set with SetFloat; SetInt on one of them
// stores nothing.
extern ConVar e_snapradius;
extern ConVar g_editorbrightness;
extern ConVar e_gizmosize;
extern ConVar r_camspeed;
extern ConVar r_terrain_detstart;
extern ConVar r_terrain_detend;
extern ConVar r_cameradist;
extern ConVar r_gamma;
extern ConVar r_occl_reject;
extern ConVar r_csmdist;
extern ConVar r_shadowsplitcambias;
extern ConVar r_shadowsplitlightbias;
extern ConVar r_snapoffset;

// From here to g_shaders the variables are strings. A text longer than kMaxTextLength, 65519, is
// cut and reported.
extern ConVar e_scriptsdir;
extern ConVar e_bind_script_1;
extern ConVar e_bind_script_2;
extern ConVar e_bind_script_3;
extern ConVar e_bind_script_4;
extern ConVar e_bind_script_5;
extern ConVar e_bind_script_6;
extern ConVar e_bind_script_7;
extern ConVar e_bind_script_8;
extern ConVar e_bind_script_9;
extern ConVar g_gamedir;
extern ConVar g_xboxdir;
extern ConVar g_modelsdir;
extern ConVar g_gameprofiles;
extern ConVar g_basesoundsfx;
extern ConVar g_surfacesdesc;
extern ConVar anchor_unique_id_prefix;
extern ConVar r_animationdatabase_dir;
extern ConVar r_physicsdatabase_dir;
extern ConVar e_templatesdir;
extern ConVar e_polyshapedir;
extern ConVar g_staticphysics;
extern ConVar g_terraintexdir;
extern ConVar g_terrain_shaderid;
extern ConVar g_firepointpath;
extern ConVar g_shaders;
// An int again after the strings; its default of 1000000000 is a little under half of the largest
// int.
extern ConVar s_scriptsteps;

} // namespace Zint
