// The level's console variables (in the order the "ConVars" block keeps them) and the World's console
// commands.
#include "World/WorldConVars.h"

#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "math/Matrix.h"
#include "Platform/win32/AsciiCase.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Zint {

namespace {

// Two tables drive this code: the level variables with their defaults, and the console commands
// with their built-in work. Writing a level skips variables at their default and reading resets
// those without a key, so the two must agree on the same defaults. At static initialisation each
// command is registered with one shared callback, Dispatch, which finds the table entry again by
// name. It then runs the installed handler at that entry's index, or the built-in function when
// none is installed.
constexpr WorldConVar Bool(ConVar* v, bool d) { return {v, ConVar::T_BOOL, true, d, 0, 0.0f, nullptr}; }
constexpr WorldConVar Int(ConVar* v, int d) { return {v, ConVar::T_INT, true, false, d, 0.0f, nullptr}; }
constexpr WorldConVar Float(ConVar* v, float d) { return {v, ConVar::T_FLOAT, true, false, 0, d, nullptr}; }

// WriteLevelConVars walks this table from top to bottom, so moving an entry moves its key in the
// block. Changing a default also changes what levels without that key load as.
const WorldConVar kLevelConVars[] = {
    Bool(&r_terrain, true),
    Bool(&r_shadows, true),
    Bool(&r_reflections, true),
    Bool(&r_hdri, true),
    Bool(&r_fog, true),
    Bool(&r_sky, true),
    Bool(&r_showmemstat, false),
    Bool(&r_brushes, true),
    Bool(&r_viewoccluders, true),
    Bool(&d_view_collision, false),
    Bool(&r_showbrushoccl, false),
    Bool(&r_visarea, true),
    Bool(&r_portals, true),
    Bool(&r_entitys, true),
    Bool(&r_sounds, true),
    Bool(&r_tagpoints, true),
    Bool(&r_vegetation, true),
    Bool(&r_waypoints, true),
    Bool(&r_triggers, true),
    Bool(&r_aiareas, true),
    Bool(&r_effects, true),
    Int(&e_warnings, 3),
    Bool(&r_waypointzone, true),
    Bool(&r_brushcustomparams, true),
    Bool(&r_wayportallinks, true),
    Bool(&r_showlights, true),
    Bool(&r_waypointvisionlevel, false),
    Float(&r_shadowsplitcambias, 500.0f),
    Float(&r_shadowsplitlightbias, 100.0f),
};

} // namespace

bool WorldConVar::IsAtDefault() const
{
    switch (type) {
    case ConVar::T_BOOL: return var->GetBool() == boolDefault;
    case ConVar::T_INT: return var->GetInt() == intDefault;
    // The comparison is exact: 500.0 counts as the default for r_shadowsplitcambias, while 500.5
    // is written to the level.
    case ConVar::T_FLOAT: return var->GetFloat() == floatDefault;
    // strcmp must not be given null, so a null textDefault counts as an empty string, as it does
    // in ResetToDefault.
    case ConVar::T_STRING: return std::strcmp(var->GetString(), textDefault ? textDefault : "") == 0;
    }
    // Reached only for a type outside the four cases; reporting it as default keeps
    // WriteLevelConVars from writing it.
    return true;
}

void WorldConVar::ResetToDefault() const
{
    switch (type) {
    case ConVar::T_BOOL: var->SetBool(boolDefault); break;
    case ConVar::T_INT: var->SetInt(intDefault); break;
    case ConVar::T_FLOAT: var->SetFloat(floatDefault); break;
    case ConVar::T_STRING: var->SetString(textDefault ? textDefault : ""); break;
    }
}

std::span<const WorldConVar> GetWorldConVars() { return kLevelConVars; }

// Ignores ASCII case and returns a pointer into the static table; a null name finds nothing.
const WorldConVar* FindWorldConVar(const char* name)
{
    for (const WorldConVar& entry : kLevelConVars)
        if (name && Ascii::EqualsNoCase(entry.var->GetName(), name))
            return &entry;
    return nullptr;
}

void WriteLevelConVars(Script& block)
{
    for (const WorldConVar& entry : kLevelConVars)
        if (!entry.IsAtDefault())
            entry.var->WriteToScript(block);
}

void ReadLevelConVars(const VScriptBlock* block)
{
    // The reset keeps values from an earlier level from carrying over. If e_warnings is 5 in
    // memory and the block has no such key, it goes back to 3. With a null block the read is never
    // tried and the whole table is reset.
    for (const WorldConVar& entry : kLevelConVars)
        if (!block || !entry.var->ReadFromScript(*block))
            entry.ResetToDefault();
}

// ---- commands ----

namespace {

// A null builtIn means the command does nothing but print a warning until SetWorldCommandHandler
// installs its work.
struct CommandSlot {
    WorldCommand command;
    ConCommandFunc builtIn;
};

// The result can be null, so callers test the view and then its camera before using either.
IRenderView* CurrentView() { return g_WorldSg ? g_WorldSg->GetActiveView() : nullptr; }

void ShowPos(ParseArgs&, OutputDevice* out, int)
{
    IRenderView* view = CurrentView();
    if (!view || !view->GetCamera()) {
        out->Print("No camera defined");
        return;
    }
    const Vector3& p = view->GetCamera()->GetPosition();
    out->Printf("Camera position is ( %f, %f, %f )", double(p.x), double(p.y), double(p.z));
}

template <class F>
void ForEachSelected(F&& f)
{
    if (!g_WorldSg)
        return;
    // Null entries in the selection are skipped. The count is asked for on each pass, and the
    // callbacks used here only read the objects.
    ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (ObjectClass* object = selection.GetSelected(i))
            f(object);
}

void PrintBBox(ParseArgs&, OutputDevice* out, int)
{
    ForEachSelected([&](ObjectClass* object) {
        Box3 b;
        object->GetAABB(&b);
        out->Printf("%s : %5.4f,%5.4f,%5.4f,%5.4f,%5.4f,%5.4f", object->GetName(), double(b.min.x), double(b.min.y),
                    double(b.min.z), double(b.max.x), double(b.max.y), double(b.max.z));
    });
}

void PrintOrient(ParseArgs&, OutputDevice* out, int)
{
    ForEachSelected([&](ObjectClass* object) {
        Vector3 p;
        object->GetPosition(&p);
        Matrix m;
        // Identity is the fallback for an object without a world matrix, which then prints forward
        // 0,0,1, up 0,1,0 and left 1,0,0.
        m.SetIdentity();
        if (const Matrix* world = object->GetWorldMatrix())
            m = *world;
        // The rows are printed as they stand, without normalising, so any scale in the matrix
        // shows in the numbers.
        const Vector3 forward = m.GetRow(2), up = m.GetRow(1), left = m.GetRow(0);
        out->Printf("%s : %5.4f,%5.4f,%5.4f,%5.4f,%5.4f,%5.4f", object->GetName(), double(p.x), double(p.y),
                    double(p.z), double(forward.x), double(forward.y), double(forward.z));
        out->Printf("up: %5.4f,%5.4f,%5.4f", double(up.x), double(up.y), double(up.z));
        out->Printf("left: %5.4f, %5.4f, %5.4f", double(left.x), double(left.y), double(left.z));
    });
}

void SetFov(ParseArgs& args, OutputDevice* out, int)
{
    IRenderView* view = CurrentView();
    if (!view || !view->GetCamera()) {
        out->Print("No camera defined");
        return;
    }
    // Argument 0 is the command's own name, so a value was given only when the count is above 1.
    const float degrees = args.GetNumArgs() > 1 ? args.GetFloat(1) : 45.0f;
    const float radians = degrees * 0.017453292f;
    Camera& camera = *view->GetCamera();
    // GetFov is compared in radians but SetFovDegrees takes degrees, hence both values: 45 degrees
    // is about 0.7854. The redraw below is requested even when the angle is unchanged.
    if (camera.GetFov() != radians)
        camera.SetFovDegrees(degrees);
    RequestWorldRedraw();
}

// An entry's position here is also its index in g_Handlers. The table must stay above
// g_Registered, whose constructor walks it.
CommandSlot g_Commands[] = {
    {{"print_brush_stats", "Print brush stats"}, nullptr},
    {{"generate_view_dist", "Generate view distance"}, nullptr},
    {{"print_sound_stats", "Print sound stats"}, nullptr},
    {{"generate_vision_box_code", "Generate vision box code"}, nullptr},
    {{"anchor_convert_names", "Convert anchors name"}, nullptr},
    {{"convert_cloth", "Convert actor cloth"}, nullptr},
    {{"convert_to_brush", "Convert vegetations to brushes"}, nullptr},
    {{"PL_RestorePos", "Restore camera position"}, nullptr},
    {{"PL_SavePos", "Save camera position"}, nullptr},
    {{"PL_ShowPos", "Show camera position"}, ShowPos},
    {{"PrintBBox", "Print object bound box"}, PrintBBox},
    {{"PrintOrient", "Print object position & direction vectors"}, PrintOrient},
    {{"SetFov", "Set camera fov"}, SetFov},
    {{"ShowModels", "Show used models by scene"}, nullptr},
    {{"GenerateLightmap", "Generate LightMap"}, nullptr},
    {{"SetSideScroller", "Set SideScroller camera params"}, nullptr},
    {{"MergeModels", "Merge zmf models to game"}, nullptr},
};
constexpr size_t kCommandCount = sizeof g_Commands / sizeof g_Commands[0];
ConCommandFunc g_Handlers[kCommandCount] = {};

// index is written only on a match, so callers must check the returned pointer before using it.
CommandSlot* FindSlot(const char* name, size_t* index)
{
    for (size_t i = 0; i < kCommandCount; ++i)
        if (name && Ascii::EqualsNoCase(g_Commands[i].command.name, name)) {
            *index = i;
            return &g_Commands[i];
        }
    return nullptr;
}

// Every World command runs through here: the installed handler, else the World's own work.
void Dispatch(ParseArgs& args, OutputDevice* out, int user)
{
    size_t index = 0;
    // Since the commands share this callback, argument 0 is the only thing that tells which one
    // was called.
    CommandSlot* slot = FindSlot(args.GetArg(0), &index);
    if (!slot)
        return;
    // Done before the call so that handlers can print without testing out for null.
    if (!out)
        out = GetOutputDevice();
    // An installed handler wins over the built-in one: installing one for SetFov replaces the
    // function above, and installing null brings it back.
    if (ConCommandFunc handler = g_Handlers[index] ? g_Handlers[index] : slot->builtIn)
        handler(args, out, user);
    else
        out->Printf("WARNING: Command <%s> is not available in this build", slot->command.name);
}

struct Registered {
    Registered()
    {
        for (const CommandSlot& slot : g_Commands)
            commands.push_back(std::make_unique<ConCommand>(slot.command.name, Dispatch, slot.command.help, 0));
    }
    // Held by pointer so that each ConCommand keeps its address while the vector grows.
    std::vector<std::unique_ptr<ConCommand>> commands;
};
Registered g_Registered;

} // namespace

std::span<const WorldCommand> GetWorldCommands()
{
    // Built once, on the first call, and kept for the program's life, so the returned span stays
    // valid. Only name and help are copied; handlers stay private.
    static const std::vector<WorldCommand> list = [] {
        std::vector<WorldCommand> v;
        for (const CommandSlot& slot : g_Commands)
            v.push_back(slot.command);
        return v;
    }();
    return list;
}

// Empty on purpose: the call gives the linker a reference to this object file. Without one, a
// static library could leave the file out, and g_Registered with it, so no command would be
// registered.
void LinkWorldCommands() {}

bool SetWorldCommandHandler(const char* name, ConCommandFunc handler)
{
    size_t index = 0;
    if (!FindSlot(name, &index))
        return false;
    // Overwrites any earlier handler for the command; an unknown name has already returned without
    // touching the array.
    g_Handlers[index] = handler;
    return true;
}

} // namespace Zint
