// The photon map shown in the 3D view as green points, one a photon (with a selection, only the
// photons stored on the first selected object): one map for the process, loaded from a file, and
// replaced by a bake that saves its photon map to the file shown.
#pragma once

#include <memory>
#include <string>

namespace Zint {

class PhotonMap;
class RenderServer;
class World;

// Shows the photon map of a file, or none for an empty path. A file that does not read as a photon
// map leaves none shown.
void ShowPhotonMap(const std::string& path);
bool HasShownPhotonMap();
// The file the shown map was loaded from; empty when none.
const std::string& GetShownPhotonMapFile();
// A bake saved its photon map to `path`: when that is the shown map's file (letter case ignored) the
// new map is shown in its place; otherwise the map goes.
void OfferShownPhotonMap(const std::string& path, std::unique_ptr<PhotonMap> map);
// Draws the shown map, if any, in the frame being rendered: points in world space, without shaders
// or texture, 256 a draw.
void DrawShownPhotonMap(World& world, RenderServer& server);

} // namespace Zint
