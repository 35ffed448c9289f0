// The skeleton animation commands over a folder of ".skl" files whose bones share one base skeleton:
//   OptimizeAnim <source folder> <output folder> <base skl file> [remove animation zintvs]
//     strips from every skeleton the bones the base skeleton animates for it, the keys of the
//     animations a skeleton does not use, and optionally the keys of listed animations;
//   RemoveAnim <source folder> <output folder> <remove animation zintvs>
//     removes the keys of the listed animations from every skeleton.
// Both read the folder's animation list "anims_info.zintvs" (one "animation" block per animation, id =
// its name, with its frame range and a bool key per skeleton file). Every skeleton that loads is saved
// to the output folder through a temporary file; a file that does not load is reported and not written.
#pragma once

#include <vector>

namespace Zint {

class OutputDevice;
class ParseArgs;
class Skeleton;
class VScriptBlock;

struct FrameRange {
    float start = 0;
    float end = 0;
};

// The frame range of an "animation" block: "StartFrame" to "EndFrame", or, with "LoopEnd", the span
// of the start, "LoopStart", "LoopEnd" and "EndFrame". False, with a warning, without a start or end.
bool ReadAnimationRange(const VScriptBlock& block, FrameRange& out);

// Removes every key whose time lies in one of the ranges (ends included) from the skeleton's bones,
// only from the unique ones when asked, using and renewing each bone's key mask; the keys removed.
int RemoveKeysInRanges(Skeleton& skeleton, const std::vector<FrameRange>& ranges, bool uniqueOnly);

// The console commands, registered as "OptimizeAnim" and "RemoveAnim". Usage and argument errors go
// to the device (the current output device when null); everything else to the log.
void OptimizeAnimCommand(ParseArgs& args, OutputDevice* device, int user);
void RemoveAnimCommand(ParseArgs& args, OutputDevice* device, int user);
// Does nothing: a program calls it so the linker keeps the two commands' registrations.
void LinkAnimCommands();

} // namespace Zint
