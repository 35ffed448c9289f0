// The ZintModel program: one export of a scene file with the options dialog's settings given as
// flags (the program answers dialog 101 with them), or with the dialog shown in the window or
// answered from console lines.
//
//   ZintModel <scene> <out.zmf> [options]
//   ZintModel --camera <scene> <out.zcm> [--selected] [--select <node>]...     the first camera
//   ZintModel --polyshape <scene> <out.qpoly> [--selected] [--select <node>]... the first polygon mesh
//   ZintModel --attributes <scene> <out.zscene> [--material <name>]   the attribute window: the
//                            utility panel and the attribute rollouts of the picked material; "Save"
//                            writes the scene's text form (exit code 0 once saved, 1 when closed unsaved)
//     --mark-meshes            every mesh node without "Zmf." properties of its own is taken as
//                              marked "Zmf.Mesh" (also before the attribute window opens)
//     --selected               export the selected nodes only (the scene's selection and --select)
//     --select <node>          selects a node (again for more)
//     --no-info --no-smooth --anim-set --no-script --no-collision --force-anim-file
//     --tag <text> --no-tag --model-info --copy-textures --textures-dir <folder> --no-optimize
//     --bump --anim-box --box-step <n> --channels <n> --log <path>
//     --node <name> <key>[=<value>],...   per mesh or helper: frames=<n>, step=<n>, sample,
//                              world, skeleton, skeleton-anim, absolute, bones=<n>, skeleton-name=<text>
//                              (the node's name or its export name)
//     --plugcfg <folder>       the host's plug-in configuration folder
//     --dialog                 shows dialog 101 (in the window where a display is there)
//     -console <file|->        dialog 101 and the list of warnings answered from console lines
//     -headless                no window
// The warnings are printed one a line, then the result. Exit code 0 when the file was written,
// 1 when the export failed or had nothing to export, 2 for a bad command line or scene file,
// 3 when the dialog was cancelled.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace Zint::gui {
class Window;
}

namespace Zint::ZintModel {

struct ProgramOptions {
    enum class Mode { Model, Camera, PolyShape, Attributes };
    Mode mode = Mode::Model;
    std::string scene;
    std::string output;
    bool selectedOnly = false;
    bool markMeshes = false;
    std::vector<std::string> select;
    // Settings given on the command line, as (control id, value) answers of dialog 101.
    std::vector<std::pair<unsigned, std::string>> controls;
    struct NodeFlags {
        std::string node;
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<NodeFlags> nodes;
    std::string plugcfg;
    std::string material;
    std::string texturesDir;
    bool dialog = false;
    bool console = false;
    bool headless = false;
};

// False (with the reason) for a command line that does not make an export.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions& out, std::string& error);
void PrintProgramUsage(std::ostream& out);

// Loads the plug-in and the scene, runs the export and prints its messages and result to `out`
// (errors to `err`); returns the exit code.
int RunModelExport(const ProgramOptions& options, std::ostream& out, std::ostream& err);

// Opens the attribute window on the scene and hands it to `run`, which returns once the window is
// gone (its front end's loop); returns the exit code.
int RunAttributeEditor(const ProgramOptions& options, std::ostream& out, std::ostream& err,
                       const std::function<void(gui::Window&)>& run);
// The attribute window while it is open, else null.
gui::Window* GetAttribWindow();

}  // namespace Zint::ZintModel
