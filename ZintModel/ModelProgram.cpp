/*
 * Runs the plug-in's exporters and its attribute editor from a command line. ParseProgramOptions
 * turns the arguments into ProgramOptions, in which most settings are pairs of a dialog control
 * and its text. The run functions then load the plug-in and the scene, take the wanted class from
 * the class directory and call it as the host would. In a model export without --dialog,
 * FlagsPrompter fills in the options dialog from those pairs and presses Export, so the command
 * line goes through the same controls as a user. Exit codes are 0 for success, 1 for no result, 2
 * for a failed setup and 3 for a cancelled export.
 */
#include "ZintModel/ModelProgram.h"

#include "ZintModel/AttribConfig.h"
#include "ZintModel/AttribWindow.h"
#include "ZintModel/CameraExport.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/ExportOptions.h"
#include "ZintModel/NodeMarks.h"
#include "ZintModel/OptionsDialog.h"
#include "ZintModel/PlugIn.h"
#include "ZintModel/PolyShapeExport.h"
#include "ZintModel/ZintModelExport.h"

#include "Platform/modelhost/Hold.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/SceneFile.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/AsciiCase.h"

#include <cstdlib>
#include <ostream>
#include <string_view>

namespace Zint::ZintModel {

using namespace dlg101;

namespace {

// Accepts one to nine digits and no sign. Nine digits stay at or below 999999999, which fits an
// int, so the std::atoi calls in the range check cannot overflow.
bool IsWhole(const std::string& s)
{
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Answers dialog 101 with the command line's settings and presses Export; message boxes go to the
// error stream with their default answer, other questions are cancelled.
class FlagsPrompter : public gui::HeadlessPrompter {
public:
    // Keeps references to the options and the stream, so both must outlive the prompter.
    FlagsPrompter(const ProgramOptions& options, std::ostream& err) : gui::HeadlessPrompter(&err), m_options(options), m_err(err) {}
    // Other dialogs are left alone. The model-wide controls are set first, then the entries of
    // single nodes, and Export is pressed last, when everything is in place.
    void DialogShown(gui::Dialog& dialog) override
    {
        auto* options = dynamic_cast<OptionsDialog*>(&dialog);
        if (!options)
            return;
        // Pairs are applied in command-line order, so a later option overrides an earlier one for
        // the same control: after "--tag x --no-tag" the tag box ends up clear. For a button "1"
        // checks and any other text clears; other controls take the text itself.
        for (const auto& [id, value] : m_options.controls) {
            if (auto* b = options->GetControl<gui::Button>(id))
                b->SetCheck(value == "1" ? BST_CHECKED : 0);
            else
                options->SetDlgItemText(id, value);
        }
        for (const ProgramOptions::NodeFlags& n : m_options.nodes)
            ApplyNode(*options, n);
        options->PressButton(kExport);
    }

private:
    // Looks through the meshes and then the helpers, and applies the values to the first entry
    // whose scene name or export name matches without regard to case. An unmatched name is
    // reported, and the export goes on.
    void ApplyNode(OptionsDialog& d, const ProgramOptions::NodeFlags& n)
    {
        for (uint32_t listId : {kMeshes, kHelpers}) {
            auto* list = d.GetControl<gui::ListBox>(listId);
            if (!list)
                continue;
            for (int i = 0; i < list->GetCount(); ++i) {
                // The dialog gives out only its selected entry, so each row is selected in turn to
                // look at it.
                list->SetCurSel(i);
                NodeExportOptions* e = listId == kMeshes ? d.SelectedMesh() : d.SelectedHelper();
                if (!e || (!Ascii::EqualsNoCase(e->node->node->GetName(), n.node) && !Ascii::EqualsNoCase(e->node->exportName, n.node)))
                    continue;
                // In Win32, a selection set by code sends no LBN_SELCHANGE. It is sent by hand so
                // that the dialog reacts to the new selection before the edits below change its
                // fields.
                d.SendMessage(WM_COMMAND, gui::MakeWParam(listId, LBN_SELCHANGE), 0);
                const bool mesh = listId == kMeshes;
                for (const auto& [key, value] : n.values)
                    SetValue(d, mesh, key, value);
                return;
            }
        }
        m_err << "ZintModel: no mesh or helper <" << n.node << "> for its --node options\n";
    }

    // Maps one key of a --node list to a control, choosing the mesh or the helper version. Keys
    // that only meshes have fall through to the message when the node is a helper.
    void SetValue(OptionsDialog& d, bool mesh, const std::string& key, const std::string& value)
    {
        // Clicks only when the state differs, so a key given twice does not switch the box back,
        // and the change arrives as a user's click would.
        auto check = [&](uint32_t id, bool on) {
            auto* b = d.GetControl<gui::Button>(id);
            if (b && (b->GetCheck() == BST_CHECKED) != on)
                b->Click();
        };
        if (key == "frames")
            d.SetDlgItemText(mesh ? kMeshFramesEdit : kHelperFramesEdit, value);
        else if (key == "step")
            d.SetDlgItemText(mesh ? kMeshStepEdit : kHelperStepEdit, value);
        else if (key == "sample")
            check(mesh ? kMeshSampling : kHelperSampling, true);
        else if (key == "world")
            check(mesh ? kMeshNoParent : kHelperNoParent, true);
        else if (key == "skeleton" && mesh)
            check(kExportSkeleton, true);
        else if (key == "skeleton-anim" && mesh)
            check(kExportSkeletonAnim, true);
        else if (key == "absolute" && mesh)
            check(kRelative, false);
        else if (key == "bones" && mesh)
            d.SetDlgItemText(kBonesEdit, value);
        else if (key == "skeleton-name" && mesh)
            d.SetDlgItemText(kSkeletonName, value);
        else
            m_err << "ZintModel: --node option <" << key << "> does not apply here\n";
    }

    const ProgramOptions& m_options;
    std::ostream& m_err;
};

// Points to a local of RunAttributeEditor and is set only while that window is in use; null at
// other times.
gui::Window* s_attribWindow = nullptr;

// The plug-in loaded into the host's class directory, the scene read, and the host's folders.
bool LoadPluginAndScene(const ProgramOptions& options, Host::ClassDirectory& classes, Host::HostScene& scene, std::ostream& err)
{
    // Stands in for the system loader: 1 is DLL_PROCESS_ATTACH, and the class directory's address
    // serves as the module handle. It runs before the plug-in's classes are registered.
    DllMain(&classes, 1, nullptr);
    classes.LoadPlugin(ZintModelPlugin());
    std::string error;
    if (!Host::LoadSceneFile(options.scene, scene, error)) {
        err << "ZintModel: " << error << "\n";
        return false;
    }
    // The message appears only when nothing was marked now and no node already had "Zmf.Mesh"; a
    // scene marked earlier is no reason to complain. Camera and poly-shape runs skip the marking,
    // and the result stays true either way.
    if (options.markMeshes && options.mode != ProgramOptions::Mode::Camera && options.mode != ProgramOptions::Mode::PolyShape &&
        MarkMeshNodes(scene) == 0 && !AnyNodeHasProperty(*scene.GetRootNode(), "Zmf.Mesh"))
        err << "ZintModel: --mark-meshes found no mesh node in " << options.scene << "\n";
    return true;
}

// The result line and exit code of an export.
int Report(ExportResult result, const std::string& output, std::ostream& out)
{
    if (ErrorListDialog* list = GetErrorListDialog())
        for (const std::string& line : list->Lines())
            out << line << "\n";
    switch (result) {
    case ExportResult::Exported: out << "Exported " << output << "\n"; return 0;
    case ExportResult::Cancelled: out << "Export cancelled\n"; return 3;
    case ExportResult::NothingToExport: out << "Nothing exported\n"; return 1;
    default: out << "Export failed\n"; return 1;
    }
}

// The camera or poly-shape exporter of the class directory, run as the host runs it.
int RunShapeExport(const ProgramOptions& options, Host::ClassDirectory& classes, Host::ExpInterface& ei, Host::Interface& ip,
                   std::ostream& out, std::ostream& err)
{
    const bool camera = options.mode == ProgramOptions::Mode::Camera;
    std::unique_ptr<Host::Animatable> instance;
    if (Host::ClassDesc* desc = classes.Find(Host::SCENE_EXPORT_CLASS_ID, camera ? kCameraExportClassID : kPolyShapeExportClassID))
        instance = desc->Create();
    // A class that is not registered leaves instance null, and dynamic_cast of null gives null, so
    // one test covers both a missing class and a wrong type.
    auto* exporter = dynamic_cast<PlugInSceneExport*>(instance.get());
    if (!exporter) {
        err << "ZintModel: the " << (camera ? "camera" : "poly-shape") << " exporter class is not there\n";
        return 2;
    }
    // The true asks the exporter to show no prompts, which is why no FlagsPrompter is needed here.
    // The outcome is read from LastResult, which tells cancelled from failed.
    exporter->DoExport(options.output.c_str(), &ei, &ip, true, options.selectedOnly ? Host::SCENE_EXPORT_SELECTED : 0);
    return Report(exporter->LastResult(), options.output, out);
}

}  // namespace

void PrintProgramUsage(std::ostream& out)
{
    out << "usage: ZintModel <scene> <out.zmf> [options]\n"
           "       ZintModel --camera|--polyshape <scene> <out.zcm|out.qpoly> [--selected] [--select <node>]\n"
           "       ZintModel --attributes <scene> <out.zscene> [--material <name>] [--mark-meshes] [-console <file|->]\n"
           "  scene: a glTF 2, FBX, COLLADA or OBJ file, or the host's text form (.zscene)\n"
           "  --mark-meshes, --selected, --select <node>, --no-info, --no-smooth, --anim-set, --no-script, --no-collision,\n"
           "  --force-anim-file, --tag <text>, --no-tag, --model-info, --copy-textures, --textures-dir <folder>,\n"
           "  --no-optimize, --bump, --anim-box, --box-step <n>, --channels <n>, --log <path>,\n"
           "  --node <name> frames=<n>,step=<n>,sample,world,skeleton,skeleton-anim,absolute,bones=<n>,skeleton-name=<text>,\n"
           "  --plugcfg <folder>, --dialog, -console <file|->, -headless\n";
}

// Returns false with error set at the first bad argument; o may then be partly filled and should
// not be used. Anything that is neither an option nor an option's value counts as positional, and
// exactly two of those are needed, scene first.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions& o, std::string& error)
{
    std::vector<std::string> positional;
    // Moves i on to the value, so the main loop does not read it again as an option. The next
    // argument is taken as it is, even with a leading dash: "--tag --bump" sets the tag to
    // "--bump".
    auto value = [&](int& i, std::string& out) {
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    // After value() has moved i, the option's name is at i - 1. With limits 1 to 5, "--channels 6"
    // stops with "--channels takes a whole number from 1 to 5". The control receives the text as
    // typed.
    auto number = [&](int& i, unsigned id, int lo, int hi) {
        std::string v;
        if (!value(i, v))
            return false;
        if (!IsWhole(v) || std::atoi(v.c_str()) < lo || std::atoi(v.c_str()) > hi) {
            error = std::string(argv[i - 1]) + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        o.controls.push_back({id, v});
        return true;
    };
    struct Switch {
        const char* name;
        unsigned id;
        const char* value;
    };
    // Options without a value: each one only adds a pair for its control, "1" to check and "0" to
    // clear. A new switch of this kind needs a row here and a mention in PrintProgramUsage.
    static const Switch kSwitches[] = {
        {"--no-info", kShowInfo, "0"},         {"--no-smooth", kSmoothGroups, "0"},   {"--anim-set", kAnimationSet, "1"},
        {"--no-script", kScript, "0"},         {"--no-collision", kCollision, "0"},   {"--force-anim-file", kForceAnimFile, "1"},
        {"--no-tag", kPathTag, "0"},           {"--model-info", kModelInfo, "1"},     {"--copy-textures", kCopyTextures, "1"},
        {"--no-optimize", kOptimize, "0"},     {"--bump", kComputeBump, "1"},         {"--anim-box", kAnimatedBox, "1"},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool matched = false;
        for (const Switch& s : kSwitches)
            if (a == s.name) {
                o.controls.push_back({s.id, s.value});
                matched = true;
            }
        if (matched)
            continue;
        std::string v;
        if (a == "--camera" || a == "--polyshape") {
            o.mode = a == "--camera" ? ProgramOptions::Mode::Camera : ProgramOptions::Mode::PolyShape;
        } else if (a == "--attributes") {
            o.mode = ProgramOptions::Mode::Attributes;
        } else if (a == "--material") {
            if (!value(i, o.material))
                return false;
        } else if (a == "--mark-meshes") {
            o.markMeshes = true;
        } else if (a == "--selected") {
            o.selectedOnly = true;
        } else if (a == "--select") {
            if (!value(i, v))
                return false;
            o.select.push_back(v);
        } else if (a == "--tag") {
            if (!value(i, v))
                return false;
            // Two pairs are needed: one checks the box and one fills the text that goes with it.
            // --log does the same.
            o.controls.push_back({kPathTag, "1"});
            o.controls.push_back({kTagText, v});
        } else if (a == "--textures-dir") {
            if (!value(i, v))
                return false;
            // Only the check box goes through the dialog; the folder itself travels in
            // texturesDir, and RunModelExport puts it into the settings.
            o.controls.push_back({kTexturesDir, "1"});
            o.texturesDir = v;
        } else if (a == "--box-step") {
            if (!number(i, kBoxStepEdit, 0, 100000))
                return false;
        } else if (a == "--channels") {
            if (!number(i, kChannelsEdit, 1, 5))
                return false;
        } else if (a == "--log") {
            if (!value(i, v))
                return false;
            o.controls.push_back({kWriteLog, "1"});
            o.controls.push_back({kLogPath, v});
        } else if (a == "--node") {
            ProgramOptions::NodeFlags n;
            // Takes two arguments, the node's name and then the list; the left-to-right order of
            // || keeps them in that sequence.
            if (!value(i, n.node) || !value(i, v))
                return false;
            size_t start = 0;
            // Splits at commas and then at the first "=": "frames=10,sample" gives {frames, 10}
            // and {sample, empty}. Empty items are skipped, so a trailing comma does no harm. A
            // value can hold "=" but not a comma. The keys are checked later, in SetValue.
            while (start <= v.size()) {
                const size_t comma = v.find(',', start);
                const std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!item.empty()) {
                    const size_t eq = item.find('=');
                    n.values.push_back({item.substr(0, eq), eq == std::string::npos ? std::string() : item.substr(eq + 1)});
                }
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            o.nodes.push_back(std::move(n));
        } else if (a == "--plugcfg") {
            if (!value(i, o.plugcfg))
                return false;
        } else if (a == "--dialog") {
            o.dialog = true;
        } else if (a == "-console") {
            // Turns the dialog on as well. The argument after it is skipped, not stored, when it
            // is "-" or does not start with a dash. A scene path placed right after a bare
            // -console would therefore be swallowed as its file.
            o.console = o.dialog = true;
            if (i + 1 < argc && argv[i + 1][0] != '-')
                ++i;
            else if (i + 1 < argc && std::string_view(argv[i + 1]) == "-")
                ++i;
        } else if (a == "-headless") {
            o.headless = true;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        error = "a scene file and a model file are needed";
        return false;
    }
    o.scene = positional[0];
    o.output = positional[1];
    // Only the text form carries the attributes in full.
    if (o.mode == ProgramOptions::Mode::Attributes &&
        (o.output.size() < 7 || !Ascii::EqualsNoCase(o.output.substr(o.output.size() - 7), ".zscene"))) {
        error = "--attributes writes the scene's text form: the output must end in .zscene";
        return false;
    }
    return true;
}

gui::Window* GetAttribWindow() { return s_attribWindow; }

// Opens the attribute window on the scene, lets the caller's run drive it, and returns 0 if the
// window saved, 1 if it did not, and 2 if the setup or the material lookup failed.
int RunAttributeEditor(const ProgramOptions& options, std::ostream& out, std::ostream& err,
                       const std::function<void(gui::Window&)>& run)
{
    Host::ClassDirectory& classes = Host::ClassDirectory::Get();
    Host::HostScene scene;
    if (!LoadPluginAndScene(options, classes, scene, err))
        return 2;
    Host::Interface ip(scene);
    if (!options.plugcfg.empty())
        ip.SetDir(Host::APP_PLUGCFG_DIR, options.plugcfg);
    UseHostFolders(ip);
    // The utility from the class directory, as the host's command panel opens it.
    std::unique_ptr<Host::Animatable> made;
    if (Host::ClassDesc* desc = classes.Find(Host::UTILITY_CLASS_ID, kZintZmfUtilClassID))
        made = desc->Create();
    auto* util = dynamic_cast<ZintZmfUtil*>(made.get());
    AttribWindow window(scene, ip, options.output, out);
    if (!util || !window.Create()) {
        err << "ZintModel: the attribute window cannot open\n";
        return 2;
    }
    // Published before BeginEditParams, so that code reached from there can already find the
    // window through GetAttribWindow.
    s_attribWindow = &window;
    util->BeginEditParams(&ip);
    window.AttributesChanged();
    int code = 0;
    // An unknown material skips run but still passes through the clean-up below, so that
    // BeginEditParams keeps its matching EndEditParams.
    if (!options.material.empty() && !window.SelectMaterial(options.material)) {
        err << "ZintModel: no material <" << options.material << ">\n";
        code = 2;
    } else {
        run(window);
        code = window.Saved() ? 0 : 1;
    }
    // The utility is closed while the window and the interface still exist, and the global pointer
    // is cleared before the window is destroyed.
    util->EndEditParams(&ip);
    s_attribWindow = nullptr;
    // The user may have closed the window during run, so it is destroyed only if it still exists.
    if (window.IsWindow())
        window.DestroyWindow();
    // The hold outlives this function and the scene does not, so it is emptied before the scene
    // goes out of scope.
    Host::TheHold().Clear();
    return code;
}

// Handles the three export modes; camera and poly-shape runs branch off once the scene, the
// selection and the folders are set up. An unknown --select name ends the run before anything is
// exported.
int RunModelExport(const ProgramOptions& options, std::ostream& out, std::ostream& err)
{
    Host::ClassDirectory& classes = Host::ClassDirectory::Get();
    Host::HostScene scene;
    if (!LoadPluginAndScene(options, classes, scene, err))
        return 2;
    for (const std::string& name : options.select) {
        Host::INode* node = scene.FindNode(name);
        if (!node) {
            err << "ZintModel: no node <" << name << "> to select\n";
            return 2;
        }
        // This only marks the node as selected. The exporter is asked to limit itself to the
        // selection only when --selected is given too.
        node->SetSelected(true);
    }
    Host::Interface ip(scene);
    if (!options.plugcfg.empty())
        ip.SetDir(Host::APP_PLUGCFG_DIR, options.plugcfg);
    Host::ExpInterface ei(&scene);
    if (options.mode != ProgramOptions::Mode::Model)
        return RunShapeExport(options, classes, ei, ip, out, err);
    // The exporter of ".ZMF" files from the class directory, as the host finds it.
    std::unique_ptr<Host::Animatable> instance;
    if (Host::ClassDesc* desc = classes.Find(Host::SCENE_EXPORT_CLASS_ID, kZintModelClassID))
        instance = desc->Create();
    auto* exporter = dynamic_cast<ZintModelExporter*>(instance.get());
    if (!exporter) {
        err << "ZintModel: the model exporter class is not there\n";
        return 2;
    }
    // The folder is no dialog pair, so it has to be in the settings before DoExport runs.
    if (!options.texturesDir.empty())
        Settings().texturesDirectory = options.texturesDir;
    FlagsPrompter flags(options, err);
    // With --dialog the current prompter stays and the user answers. Otherwise flags takes over
    // for this one export and the previous prompter is put back afterwards, because flags is a
    // local that ends with this function.
    gui::IPrompter* previous = options.dialog ? nullptr : gui::SetPrompter(&flags);
    // The false leaves prompts on, unlike in RunShapeExport: the options dialog has to appear for
    // FlagsPrompter to fill it in.
    exporter->DoExport(options.output.c_str(), &ei, &ip, false, options.selectedOnly ? Host::SCENE_EXPORT_SELECTED : 0);
    if (!options.dialog)
        gui::SetPrompter(previous);
    return Report(exporter->LastResult(), options.output, out);
}

}  // namespace Zint::ZintModel
