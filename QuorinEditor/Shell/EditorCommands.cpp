// The shell's generic console commands.
#include "EditorCommands.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVar.h"
#include "Kernel/OutputDevice.h"

#include <string>

namespace Zint {

namespace {

void PrintVar(OutputDevice& out, const char* name, const ConVar& var)
{
    switch (var.GetType()) {
    case ConVar::T_BOOL: out.Printf("%s = %s", name, var.GetBool() ? "true" : "false"); break;
    case ConVar::T_FLOAT: out.Printf("%s = %f", name, double(var.GetFloat())); break;
    case ConVar::T_INT: out.Printf("%s = %d", name, var.GetInt()); break;
    case ConVar::T_STRING: out.Printf("%s = \"%s\"", name, var.GetString()); break;
    }
}

void SetV(ParseArgs& args, OutputDevice* out, int)
{
    if (args.GetNumArgs() < 3) {
        if (out)
            out->Print("Setv: Not enought arguments");
        return;
    }
    ConVar* var = ConVar::Find(args.GetArg(1));
    if (!var) {
        if (out)
            out->Printf("Setv: Variable <%s> not found", args.GetArg(1));
        return;
    }
    switch (var->GetType()) {
    case ConVar::T_BOOL: var->SetBool(args.GetBool(2)); break;
    case ConVar::T_FLOAT: var->SetFloat(args.GetFloat(2)); break;
    case ConVar::T_INT: var->SetInt(args.GetInt(2)); break;
    case ConVar::T_STRING: {
        char text[256];
        var->SetString(args.GetQuotedString(2, text, sizeof text));
        break;
    }
    }
}

void GetV(ParseArgs& args, OutputDevice* out, int)
{
    if (!out)
        return;
    if (args.GetNumArgs() < 2) {
        out->Print("Getv: Not enought arguments");
        return;
    }
    if (const ConVar* var = ConVar::Find(args.GetArg(1)))
        PrintVar(*out, args.GetArg(1), *var);
    else
        out->Printf("Getv: Variable <%s> not found", args.GetArg(1));
}

void ListV(ParseArgs&, OutputDevice* out, int)
{
    if (out)
        for (const ConVar* var = ConVar::GetFirst(); var; var = var->GetNext())
            PrintVar(*out, var->GetName(), *var);
}

void ListC(ParseArgs&, OutputDevice* out, int)
{
    if (!out)
        return;
    for (const ConCommand* c = ConCommand::GetFirst(); c; c = c->GetNext()) {
        if (c->GetHelp() && *c->GetHelp())
            out->Printf("%s -> %s", c->GetName(), c->GetHelp());
        else
            out->Print(c->GetName());
    }
}

void Dc(ParseArgs& args, OutputDevice* out, int)
{
    if (!out)
        return;
    if (args.GetNumArgs() < 2) {
        out->Print("CmdInfo: Not enought arguments");
        return;
    }
    if (const ConCommand* c = ConCommand::Find(args.GetArg(1)))
        out->Print(c->GetHelp() && *c->GetHelp() ? c->GetHelp() : "No description");
}

void ParseFile(ParseArgs& args, OutputDevice* out, int)
{
    char file[256];
    if (args.GetNumArgs() < 2 || !args.GetWord(1, file, sizeof file)) {
        if (out)
            out->Print("ParseFile: File not specified");
        return;
    }
    ExecuteCommandFile(file, out);
}

ConCommand s_setv("setv", SetV, "Set variable value");
ConCommand s_getv("getv", GetV, "Get variable value");
ConCommand s_listv("listv", ListV, "List variables");
ConCommand s_listc("listc", ListC, "List commands");
ConCommand s_dc("dc", Dc, "Show command description");
ConCommand s_parsefile("parsefile", ParseFile, "Parse script file");

} // namespace

void LinkShellCommands() {}

} // namespace Zint
