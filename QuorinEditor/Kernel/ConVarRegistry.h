// The listener of archived console variables: keeps each one in the profile section "ConVars" under
// its own name (bool as 0 or 1, float with "%f", int with "%d", string as the text itself).
#pragma once

#include "Kernel/ConVar.h"

namespace Zint {

class Profile;

class ConVarRegistry : public IConVarListen {
public:
    static constexpr const char* kSection = "ConVars";

    void OnChange(ConVar&) override {}
    // Sets the variable from its stored text; an empty or missing entry keeps the current value.
    bool Load(ConVar& var) override;
    // Stores the value; the result of the profile write.
    bool Save(ConVar& var) override;

    // The profile used; the application's profile when none is set.
    void SetProfile(Profile* profile) { m_profile = profile; }
    Profile& GetProfile() const;

private:
    Profile* m_profile = nullptr;
};

// The one listener of every archived variable.
extern ConVarRegistry g_ConVarRegistry;

} // namespace Zint
