// The settings as the World's "LightmapRender" block, and the console command that shows and sets them:
//   lightmap_settings                   the stored settings that differ from their defaults
//   lightmap_settings reset             every stored setting back to its default
//   lightmap_settings <Key> <value>...  one stored setting (three values for "SunAmbientAdd", "SunDiffuseC")
#include "Lightmaps/LightmapSettings.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "World/LightmapSettingsStore.h"

#include <string>
#include <vector>

namespace Zint {

namespace {

class SettingsStore final : public ILightmapSettingsStore {
public:
    // The Zint:: qualifier is needed: inside the class the plain name finds this member first, and
    // the call would recurse without end.
    void SaveLightmapSettings(Script& block) override { Zint::SaveLightmapSettings(block); }
    void LoadLightmapSettings(const VScriptBlock& block) override { Zint::LoadLightmapSettings(block); }
};

std::string ValueText(const ScriptValue& v)
{
    char text[64];
    switch (v.type) {
    case T_BOOL: return v.intValue ? "true" : "false";
    case T_INT: return std::to_string(v.intValue);
    // %g keeps six significant digits, so 0.1f, which widens to about 0.1000000015, prints as 0.1
    // without its rounding tail.
    case T_FLOAT: std::snprintf(text, sizeof text, "%g", double(v.floatValue)); return text;
    default: return "\"" + v.text + "\"";
    }
}

void LightmapSettingsCommand(ParseArgs& args, OutputDevice* out, int)
{
    const int n = args.GetNumArgs();
    // Argument 0 is the command's own name, so a count of 2 means one word was typed after it.
    // This test comes before the key path, which would otherwise take "reset" for a setting's
    // name.
    if (n >= 2 && std::string(args.GetArg(1)) == "reset") {
        LoadLightmapSettings(VScriptBlock());
        out->Print("lightmap_settings: every setting at its default");
        return;
    }
    if (n >= 2) {
        std::vector<std::string> values;
        for (int i = 2; i < n; ++i) {
            char quoted[1024];
            // When GetQuotedString gives null the plain argument is taken instead, so each
            // argument after the key adds exactly one value; a key typed alone passes an empty
            // list.
            const char* text = args.GetQuotedString(i, quoted, int(sizeof quoted));
            values.push_back(text ? text : args.GetArg(i));
        }
        std::string error;
        if (SetLightmapSetting(args.GetArg(1), values, &error))
            out->Printf("lightmap_settings: %s set", args.GetArg(1));
        else
            out->Printf("lightmap_settings: %s", error.c_str());
        return;
    }
    // The listing comes from the same save function that the store uses, so no second list of keys
    // has to be kept here.
    Script block;
    SaveLightmapSettings(block);
    if (block.Keys().empty())
        out->Print("lightmap_settings: every setting at its default");
    for (const auto& key : block.Keys()) {
        std::string line = key->GetName();
        for (const auto& value : key->Values())
            line += " " + ValueText(*value);
        out->Print(line.c_str());
    }
}

ConCommand s_LightmapSettings("lightmap_settings", LightmapSettingsCommand,
                              "Show the lightmap settings that differ from their defaults, or set one: <key> <value>...");

} // namespace

void RegisterLightmapSettings()
{
    // Only the address is handed over, so the object is static and outlives this call; a second
    // call passes the same address.
    static SettingsStore s_Store;
    SetLightmapSettingsStore(&s_Store);
    ApplyLightmapSettingsToWorld();
}

} // namespace Zint
