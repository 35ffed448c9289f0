// What the application installs of the sound objects: the class-7 factory, the level's SNDS export
// chunk and the switch that starts or stops every sound of a World.
#pragma once

#include "World/Objects/Sound/SoundManager.h"
#include "World/Objects/Sound/SoundObject.h"
#include "World/Objects/Sound/SoundPresets.h"

namespace Zint {

class IExporter;
class World;

void RegisterSoundKinds();
// Writes the SNDS chunk: the count of written records, the export version, the records. Nothing is
// written, and the result is false, when the level has no sound objects.
bool ExportSoundChunk(World& world, IExporter& exporter);
// SetPlaying on every sound object of the World (the editor passes g_soundenabled).
void SetSoundsPlaying(World& world, bool on);

} // namespace Zint
