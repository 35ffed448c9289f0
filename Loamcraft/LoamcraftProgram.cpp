/*
 * Runs the plug-in's importers and exporters from a command line. ParseProgramOptions turns the
 * arguments into ProgramOptions, where settings for the options dialog are kept as pairs of
 * control id and text. RunProgram registers the plug-in classes, then either loads a scene and
 * exports it, or fills an empty scene through an importer and saves it. For exports, FlagsPrompter
 * enters the pairs into the dialog unless the real dialog was asked for. The exit code is 0 for
 * success, 1 when nothing was exported or imported, 2 when the scene or a class cannot be had, and
 * 3 for a cancelled export.
 */
#include "Loamcraft/LoamcraftProgram.h"

#include "Loamcraft/GridImport.h"
#include "Loamcraft/MessageList.h"
#include "Loamcraft/PlugIn.h"
#include "Loamcraft/QuorinExport.h"
#include "Loamcraft/QuorinImport.h"
#include "Loamcraft/TerrainExport.h"

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/SceneFile.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string_view>

namespace Zint::Loamcraft {

namespace {

constexpr uint32_t kExportButton = 1011;  // "Export" of both option dialogs

// Accepts a text only when the parser uses all of it, so "12abc" fails, and so does "12.5" when no
// fraction is allowed. Texts over 12 characters are refused.
bool IsNumber(const std::string& s, bool fraction)
{
    if (s.empty() || s.size() > 12)
        return false;
    char* end = nullptr;
    if (fraction)
        std::strtod(s.c_str(), &end);
    else
        std::strtol(s.c_str(), &end, 10);
    return end && *end == 0;
}

// One end of an option's range as the user types it: whole numbers without a fraction.
std::string OptionRangeText(double v, bool fraction)
{
    // Going through lround avoids the six decimals to_string prints for a double: 1024 rather than
    // 1024.000000.
    if (!fraction)
        return std::to_string(std::lround(v));
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Answers the options dialog with the command line's settings and presses Export; message boxes go
// to the error stream with their default answer, other questions are cancelled.
class FlagsPrompter : public gui::HeadlessPrompter {
public:
    FlagsPrompter(const ProgramOptions& options, std::ostream& err) : gui::HeadlessPrompter(&err), m_options(options) {}
    void DialogShown(gui::Dialog& dialog) override
    {
        // The settings are meant for the options dialogs, so the error list is left as it is.
        if (dialog.GetTemplateId() == kErrorListTemplate)
            return;
        for (const auto& [id, value] : m_options.controls) {
            if (auto* b = dialog.GetControl<gui::Button>(id)) {
                // A click flips the box, so it is sent only when the state differs from the wanted
                // one. Pairs are applied in command-line order, so with --blender 2 --no-blender
                // the last one wins.
                const bool on = value == "1";
                if ((b->GetCheck() == BST_CHECKED) != on)
                    b->Click();
            } else {
                dialog.SetDlgItemText(id, value);
            }
        }
        dialog.PressButton(kExportButton);
    }

private:
    // Only a reference: the options must outlive the prompter.
    const ProgramOptions& m_options;
};

void PrintMessages(std::ostream& out)
{
    if (ErrorListDialog* list = GetErrorListDialog())
        for (const std::string& line : list->Lines())
            out << line << "\n";
}

// Turns the exporter's result into the exit code. Cancelling has a code of its own, so a script
// can tell it from a failure.
int ExitFor(ExportResult r, const std::string& output, std::ostream& out)
{
    switch (r) {
    case ExportResult::Exported: out << "Exported " << output << "\n"; return 0;
    case ExportResult::Cancelled: out << "Export cancelled\n"; return 3;
    case ExportResult::NoTerrain: out << "No terrain exported\n"; return 1;
    default: out << "Export failed\n"; return 1;
    }
}

// The holder owns the object and the returned pointer only borrows it. Null means that the class
// is not registered or is not a T; dynamic_cast passes a null pointer through.
template <class T> T* CreateClass(Host::SClass_ID sid, const Host::Class_ID& cid, std::unique_ptr<Host::Animatable>& holder)
{
    if (Host::ClassDesc* desc = Host::ClassDirectory::Get().Find(sid, cid))
        holder = desc->Create();
    return dynamic_cast<T*>(holder.get());
}

}  // namespace

// The text is written by hand: a new option has to be added here as well as in
// ParseProgramOptions.
void PrintProgramUsage(std::ostream& out)
{
    out << "usage: Loamcraft <command> <input> <output> [options]\n"
           "  export-qtf <scene> <out.qtf>   --selected --copy-textures --textures-dir <folder>\n"
           "  import-qtf <in.qtf> <out scene>\n"
           "  export-zld <scene> <out.zld>   --selected --min-leaf <n> --lods <n> --min-tris <n> --lod-factor <f>\n"
           "                                 --no-blender --blender <n> --lightmap <n> --optimize --dds --copy-textures\n"
           "                                 --textures-dir <folder> --aliases <file> --heightmap <w> <h>\n"
           "                                 --preview <file> --hmp <name>\n"
           "  import-zht <in.zht> <out scene> --plugcfg <folder>\n"
           "  --dialog, -console <file|->, -headless\n";
}

// Stops at the first mistake and describes it in error. The options may then be partly filled, so
// use them only after true; command, input and output are set last.
bool ParseProgramOptions(int argc, char** argv, ProgramOptions& o, std::string& error)
{
    std::vector<std::string> positional;
    // Steps i onto the value, so the main loop goes on behind it.
    auto value = [&](int& i, std::string& out) {
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    // A number for an edit box of the dialog, checked against the dialog's range.
    auto number = [&](int& i, unsigned id, double lo, double hi, bool fraction) {
        std::string v;
        if (!value(i, v))
            return false;
        // The text itself is stored, as the edit box takes it: --lod-factor 0.5 adds the pair 1493
        // and "0.5", while 1.5 ends with "--lod-factor takes a number from 0.1 to 0.95".
        if (!IsNumber(v, fraction) || std::atof(v.c_str()) < lo || std::atof(v.c_str()) > hi) {
            error = std::string(argv[i - 1]) + " takes a number from " + OptionRangeText(lo, fraction) + " to " +
                    OptionRangeText(hi, fraction);
            return false;
        }
        o.controls.push_back({id, v});
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        if (a == "--selected") {
            o.selectedOnly = true;
        } else if (a == "--copy-textures") {
            o.controls.push_back({1004, "1"});
        } else if (a == "--textures-dir") {
            if (!value(i, o.texturesDir))
                return false;
            o.controls.push_back({1012, "1"});
        } else if (a == "--min-leaf") {
            if (!number(i, 1490, 200, 10000, false))
                return false;
        } else if (a == "--lods") {
            if (!number(i, 1504, 0, 3, false))
                return false;
        } else if (a == "--min-tris") {
            if (!number(i, 1492, 20, 100, false))
                return false;
        } else if (a == "--lod-factor") {
            if (!number(i, 1493, 0.1, 0.95, true))
                return false;
        } else if (a == "--no-blender") {
            o.controls.push_back({1007, "0"});
        } else if (a == "--blender") {
            // Two pairs: the first switches the button on, the second fills in its number.
            o.controls.push_back({1007, "1"});
            if (!number(i, 1494, 0, 5, false))
                return false;
        } else if (a == "--lightmap") {
            o.controls.push_back({1008, "1"});
            if (!number(i, 1495, 0, 5, false))
                return false;
        } else if (a == "--optimize") {
            o.controls.push_back({1013, "1"});
        } else if (a == "--dds") {
            o.controls.push_back({1018, "1"});
        } else if (a == "--aliases") {
            if (!value(i, o.aliases))
                return false;
        } else if (a == "--heightmap") {
            o.controls.push_back({1014, "1"});
            if (!number(i, 1514, 8, 1024, false) || !number(i, 1516, 8, 1024, false))
                return false;
        } else if (a == "--preview") {
            if (!value(i, o.preview))
                return false;
            o.controls.push_back({1015, "1"});
        } else if (a == "--hmp") {
            if (!value(i, v))
                return false;
            o.controls.push_back({1016, "1"});
            o.controls.push_back({1017, v});
        } else if (a == "--plugcfg") {
            if (!value(i, o.plugcfg))
                return false;
        } else if (a == "--dialog") {
            o.dialog = true;
        } else if (a == "-console") {
            o.console = o.dialog = true;
            // The value after -console is optional and is only stepped over, so that it does not
            // count as a command or file name. A lone "-" is such a value; anything else with a
            // leading dash is the next option.
            if (i + 1 < argc && (argv[i + 1][0] != '-' || std::string_view(argv[i + 1]) == "-"))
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
    // RunProgram sends names starting with import- to its import half and all others to its export
    // half, and in each half the last branch takes whatever is left. A new command therefore needs
    // a branch there as well as a place in this list.
    static const char* const kCommands[] = {"export-qtf", "import-qtf", "export-zld", "import-zht"};
    if (positional.size() != 3 || std::find(std::begin(kCommands), std::end(kCommands), positional[0]) == std::end(kCommands)) {
        error = "a command (export-qtf, import-qtf, export-zld, import-zht), an input and an output are needed";
        return false;
    }
    o.command = positional[0];
    o.input = positional[1];
    o.output = positional[2];
    return true;
}

int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err)
{
    Host::ClassDirectory& classes = Host::ClassDirectory::Get();
    // The classes must be registered before CreateClass looks them up in the directory.
    DllMain(&classes, 1, nullptr);
    classes.LoadPlugin(LoamcraftPlugin());
    FlagsPrompter flags(options, err);
    gui::IPrompter* previous = options.dialog ? nullptr : gui::SetPrompter(&flags);
    // Puts the old prompter back on every return. Declared after flags, it runs before flags is
    // destroyed, so the installed prompter never points at a dead object.
    struct Restore {
        bool on;
        gui::IPrompter* previous;
        ~Restore()
        {
            if (on)
                gui::SetPrompter(previous);
        }
    } restore{!options.dialog, previous};
    // Declared before the scene, so the plug-in object is destroyed after the scene and the
    // interfaces it worked with.
    std::unique_ptr<Host::Animatable> holder;
    const bool isImport = options.command.rfind("import-", 0) == 0;
    Host::HostScene scene;
    std::string error;
    if (!isImport) {
        if (!Host::LoadSceneFile(options.input, scene, error)) {
            err << "Loamcraft: " << error << "\n";
            return 2;
        }
        Host::Interface ip(scene);
        Host::ExpInterface ei(&scene);
        const uint32_t exportOptions = options.selectedOnly ? Host::SCENE_EXPORT_SELECTED : 0;
        if (options.command == "export-qtf") {
            auto* exporter = CreateClass<QuorinExport>(Host::SCENE_EXPORT_CLASS_ID, kQuorinExportClassID, holder);
            if (!exporter) {
                err << "Loamcraft: the terrain file exporter is not there\n";
                return 2;
            }
            // A missing closing slash is added: "textures" becomes "textures/", while "textures/"
            // stays. Without the option the settings keep the folder they have.
            if (!options.texturesDir.empty())
                QtfSettings().texturesFolder = options.texturesDir.back() == '/' ? options.texturesDir : options.texturesDir + "/";
            // Prompts are not suppressed, since the command line's settings reach the exporter
            // through its dialog. The outcome is read from LastResult, which tells a cancelled
            // export from one without terrain.
            exporter->DoExport(options.output.c_str(), &ei, &ip, false, exportOptions);
            PrintMessages(out);
            return ExitFor(exporter->LastResult(), options.output, out);
        }
        auto* exporter = CreateClass<TerrainExport>(Host::SCENE_EXPORT_CLASS_ID, kTerrainExportClassID, holder);
        if (!exporter) {
            err << "Loamcraft: the landscape exporter is not there\n";
            return 2;
        }
        ZldExportSettings& s = ZldSettings();
        if (!options.texturesDir.empty())
            s.texturesFolder = options.texturesDir.back() == '/' ? options.texturesDir : options.texturesDir + "/";
        // These two are set even when empty, so a value left from an earlier run in the same
        // process is replaced.
        s.aliasFile = options.aliases;
        s.previewPath = options.preview;
        exporter->DoExport(options.output.c_str(), &ei, &ip, false, exportOptions);
        PrintMessages(out);
        return ExitFor(exporter->LastResult(), options.output, out);
    }
    Host::Interface ip(scene);
    Host::ImpInterface ii(scene);
    // Set before DoImport, because the grid importer's materials take their effect file from this
    // folder.
    if (!options.plugcfg.empty())
        ip.SetDir(Host::APP_PLUGCFG_DIR, options.plugcfg);
    int done = 0;
    if (options.command == "import-qtf") {
        auto* importer = CreateClass<QuorinImport>(Host::SCENE_IMPORT_CLASS_ID, kQuorinImportClassID, holder);
        if (!importer) {
            err << "Loamcraft: the terrain file importer is not there\n";
            return 2;
        }
        done = importer->DoImport(options.input.c_str(), &ii, &ip, true);
        PrintMessages(out);
        if (!done)
            out << "Import failed: " << importer->LastError() << "\n";
    } else {
        auto* importer = CreateClass<GridImport>(Host::SCENE_IMPORT_CLASS_ID, kGridImportClassID, holder);
        if (!importer) {
            err << "Loamcraft: the terrain grid importer is not there\n";
            return 2;
        }
        done = importer->DoImport(options.input.c_str(), &ii, &ip, true);
        if (!done)
            out << "Import failed: " << importer->LastError() << "\n";
    }
    // A failed import ends here, before anything is saved, so an existing output file keeps its
    // content.
    if (!done)
        return 1;
    if (!Host::SaveSceneFile(options.output, scene, error)) {
        out << "Import failed: " << error << "\n";
        return 1;
    }
    out << "Imported " << options.input << " into " << options.output << "\n";
    return 0;
}

}  // namespace Zint::Loamcraft
