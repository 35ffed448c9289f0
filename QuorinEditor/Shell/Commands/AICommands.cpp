#include "Shell/Commands/AICommands.h"
#include "Shell/Commands/DocumentCommands.h"

#include "Shell/EditorView.h"

#include "World/AI/Generators/AIGenerationManager.h"

namespace Zint {

namespace {

template <class F> std::function<void()> WithManager(F f)
{
    return [f] {
        if (AIGenerationManager* manager = GetAIGenerationManager()) {
            f(*manager);
            RedrawEditorView();
        }
    };
}

} // namespace

void BindAIGenerationCommands(DocumentCommands& commands)
{
    commands.Run(32877, WithManager([](AIGenerationManager& m) { m.RemoveBlockedLinks(); }));
    commands.Run(32888, WithManager([](AIGenerationManager& m) { m.CorrectSelectedWaypoints(); }));
    // The links between portal points of the level.
    commands.Run(32894, WithManager([](AIGenerationManager& m) { m.ClearPortalLinks(); }));
    commands.Missing(32874, "the editor dialogs");
}

} // namespace Zint
