// Scene files: the host's scene comes from a real scene file read through Assimp (glTF 2, FBX,
// COLLADA, OBJ and the other formats it reads) or from the layer's own text form (".zscene"), which
// carries what those formats cannot: TCB and Bezier keys, object offsets, modifier stacks, parameter
// block tables and custom attributes in full.
//
// From Assimp:
// - Axes: the file's y-up axes (the convention Assimp delivers; an FBX file that says it is z-up is
//   taken as it is) become the host's z-up axes: (x, y, z) -> (x, -z, y). Units are not changed.
// - Nodes keep their names and hierarchy; the file's root node becomes the scene root (its
//   transform goes into its children). A node with meshes gets one triangle mesh made of all of them:
//   positions welded where they are equal, one map channel per texture coordinate set (channel 1 the
//   first), vertex colours in channel 0, smoothing groups from the file's normals (faces whose normals
//   agree at a shared vertex share a group), material ids in mesh order with a Multi/Sub-Object
//   material when the meshes use more than one material.
// - Bones of skinned meshes become a Skin modifier with the bones' bind transforms and the weights;
//   a welded point takes the weights of the first file vertex at its position.
// - Refused with the reason: a vertex position or node transform that is not a finite number, and
//   glTF JSON nested deeper than 1000 levels (checked before Assimp reads the file, which it does
//   on a thread with a large stack).
// - Materials become Standard materials (diffuse, specular, shininess and strength, opacity, self
//   illumination) with bitmap maps for the diffuse, specular, emissive, bump or normal, reflection and
//   opacity textures. Material properties named "Zmf.<attribute>.<parameter>" (FBX user properties;
//   with an "$raw." prefix as Assimp gives them), and for glTF 2 the keys of a material's "extras",
//   become custom attributes of that name with one parameter block of those parameters.
// - Node user properties: the FBX user property text ("UDP3DSMAX") as it is, then every node
//   property (FBX user property, glTF 2 "extras" key) whose name begins with "Zmf." or is "Lod" or
//   "LodBase", as "key = value" lines.
// - Animation: the first animation's channels become linear position, rotation and scale keys at
//   their times (in ticks of the frame rate, 30 unless the scene says otherwise); the animation range
//   is the animation's duration, else frame 0 to 100.
// - Cameras become free cameras (horizontal field of view), lights omni, directional or spot lights.
//
// The text form: one statement a line, "#" to the end of a line is a comment, words are separated by
// blanks, a word in double quotes may hold blanks (\" and \\ inside). Angles are in degrees, times in
// frames (a number ending in "t" is ticks), floats may be written as "bits:" and eight hex digits.
//   zintscene 1                 first line
//   fps <n>  range <first> <last>  time <frame>
//   mesh <name> ... end         v <x> <y> <z>; f <a> <b> <c> [sm <bits>] [mat <id>] [vis <abc>];
//                               map <channel> ... end with tv <u> <v> [<w>] and tf <a> <b> <c> (one a face);
//                               facedata <id a> <id b> <n> ... end with fv <n whole numbers> (one a face)
//   poly <name> ... end         v <x> <y> <z>; f <a> <b> <c> ... [sm <bits>] [mat <id>]
//   material <name> standard|multi|shell|dx [<effect>] ... end
//                               diffuse|ambient|specular <r> <g> <b>; shininess|strength|opacity|selfillum <v>;
//                               twosided; map <slot> <file> [channel <n>]; mapoff <slot>; sub <i> <material>;
//                               bitmap <parameter> <file>; effectbitmap <file>; attrib ... end
//   node <name> [<ref>] ... end the other statements name the node by <ref> when it is given (the
//                               writer gives one to names that repeat or are empty), else by <name>;
//                               parent <name>; object <kind> ...; objectname <text>; material <name>;
//                               pos <x> <y> <z>; rot <ax> <ay> <az> <deg>; quat <x> <y> <z> <w>; scale <x> <y> <z>;
//                               offset pos|rot|quat|scale ...; hidden; selected; target <name>;
//                               prop <rest of the line, taken as it is>; controller ... end; skin ... end; attrib ... end
//     object kinds: mesh <name>, poly <name>, dummy [<size>], point, bone [<length>], box <l> <w> <h>,
//                   sphere <r>, cylinder <r> <h>, camera [target] [<fov deg>], light omni|directional|spot
//     controller position|rotation|scale|roll|fov linear|bezier|tcb|euler ... end
//       key <time> <value...> [t <tension>] [c <continuity>] [b <bias>] [ein <ease in>] [eout <ease out>]
//           [in <tangent...>] [out <tangent...>]
//       value: float 1 number, point 3, scale 3, rotation <ax> <ay> <az> <deg> (TCB: from the previous
//       key; else absolute) or q <x> <y> <z> <w>; euler: x|y|z <interp> ... end blocks of angle keys
//     skin ... end                bone <name> [<12 numbers: bind transform>]; skintm <12 numbers>;
//                               w <bone> <weight> [<bone> <weight> ...] (one line a point, in order)
//   attrib <name> <class a> <class b> ... end  block <id> <name> ... end with
//                               param <id> <name> <type> [table] <values...>
#pragma once

#include <string>
#include <string_view>

namespace Zint::Host {

class HostScene;

// Reads the file by its extension: ".zscene" the text form, anything else through Assimp. False
// with the reason in `error`; the scene may then hold part of the file.
bool LoadSceneFile(const std::string& path, HostScene& scene, std::string& error);
bool LoadSceneText(std::string_view text, const std::string& name, HostScene& scene, std::string& error);
bool LoadSceneWithAssimp(const std::string& path, HostScene& scene, std::string& error);
// Writes the scene in the text form: every node (parent, transform as pos, quat and scale, object
// offset, user properties, selection) whose object is a triangle mesh or nothing, the meshes with
// smoothing, material ids, edge visibility, every map channel and every face-data channel that shows
// its values, and the Standard, Multi/Sub-Object and shader materials with their maps and their
// custom attributes (parameters of plain values). Floats are written so they read back to the same bits. False with the reason.
bool SaveSceneText(const std::string& path, const HostScene& scene, std::string& error);
// ".zscene" the text form, anything else through Assimp.
bool SaveSceneFile(const std::string& path, const HostScene& scene, std::string& error);
// Writes the scene's triangle meshes and their materials through Assimp's exporter, in the format of
// the extension (".gltf" and anything else glTF 2, ".glb", ".dae", ".obj", ".fbx"); SceneWrite.cpp
// gives the mapping. False with the reason.
bool SaveSceneWithAssimp(const std::string& path, const HostScene& scene, std::string& error);

}  // namespace Zint::Host
