// The Loamcraft program: one export or import of the terrain plug-in, with the options dialogs'
// settings given as flags (the program answers the dialog with them), or the dialog shown in the
// window or answered from console lines.
//
//   Loamcraft export-qtf <scene> <out.qtf> [--selected] [--copy-textures] [--textures-dir <folder>]
//   Loamcraft import-qtf <in.qtf> <out scene>
//   Loamcraft export-zld <scene> <out.zld> [--selected] [--min-leaf <n>] [--lods <n>] [--min-tris <n>]
//             [--lod-factor <f>] [--no-blender] [--blender <n>] [--lightmap <n>] [--optimize] [--dds]
//             [--copy-textures] [--textures-dir <folder>] [--aliases <file>] [--heightmap <w> <h>]
//             [--preview <file>] [--hmp <name>]
//   Loamcraft import-zht <in.zht> <out scene> [--plugcfg <folder>]
//   common: --dialog (shows the options dialog), -console <file|->, -headless
// Scenes are glTF 2, FBX, COLLADA or OBJ files or the host's text form (.zscene); imports write the
// scene in the host's text form for ".zscene", else through Assimp (glTF 2 unless the extension names
// another format). The messages are printed
// one a line, then the result. Exit code 0 on success, 1 when the export or import failed or found
// no terrain, 2 for a bad command line or scene file, 3 when the dialog was cancelled.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Zint::Loamcraft {

struct ProgramOptions {
    std::string command;
    std::string input;
    std::string output;
    bool selectedOnly = false;
    // Settings as (control id, value) answers of the options dialog.
    std::vector<std::pair<unsigned, std::string>> controls;
    std::string texturesDir;
    std::string aliases;
    std::string preview;
    std::string plugcfg;
    bool dialog = false;
    bool console = false;
    bool headless = false;
};

bool ParseProgramOptions(int argc, char** argv, ProgramOptions& out, std::string& error);
void PrintProgramUsage(std::ostream& out);
// Runs the command; prints its messages and result to `out` (errors to `err`); the exit code.
int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Zint::Loamcraft
