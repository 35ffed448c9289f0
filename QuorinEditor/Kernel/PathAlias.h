// Path aliases: a file name may begin with an alias and a colon ("game:Scripts\Surfaces.zintvs"). The
// table maps aliases (found without regard to case, shorter than 64 characters) to folders, which are
// stored unchanged and joined to the rest of the name without a separator.
#pragma once

namespace Zint {

class String;

constexpr int kMaxPathIDLength = 64;       // aliases are shorter than this
constexpr int kResolvedPathSize = 1024;    // longer results are cut

// Replaces, adds or (with a null path) removes the alias.
void SetPathID(const char* pathID, const char* path);
// The folder of the alias, or null.
const char* GetPathID(const char* pathID);
// Removes every alias.
void ClearPathIDs();

// The expanded name: name itself (no colon, a drive letter, or a host absolute path), a pointer into
// name (an alias that is not registered is dropped), or a shared buffer valid until the next call.
const char* ResolvePath(const char* name);
// The same into a String; here a registered alias is looked up before the drive-letter test.
void ResolvePathToString(const char* name, String& out);

} // namespace Zint
