/*
 * Holds a single photon map and its path in one function-local static, which every function here
 * reaches through Shown(). ShowPhotonMap sets both, OfferShownPhotonMap exchanges the map alone,
 * and DrawShownPhotonMap filters the photons by the first selected object and sends them to the
 * render server in batches.
 */
#include "Lightmaps/PhotonMapView.h"

#include "Kernel/Report.h"

#include "PhotonRender/PhotonMap.h"
#include "Platform/win32/AsciiCase.h"
#include "RenderSystem/RenderServer.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <algorithm>

namespace Zint {

namespace {

constexpr int kPointsPerDraw = 256;
constexpr uint32_t kPhotonColor = 0xFF00FF00u;

struct ShownMap {
    std::unique_ptr<PhotonMap> map;
    std::string file;
};

ShownMap& Shown()
{
    static ShownMap shown;
    return shown;
}

} // namespace

void ShowPhotonMap(const std::string& path)
{
    ShownMap& shown = Shown();
    shown.map.reset();
    shown.file = path;
    if (!path.empty()) {
        shown.map = LoadPhotonMap(path, nullptr);
        if (!shown.map)
            LogPrint("WARNING: Failed to load photon map <%s>", path.c_str());
    }
}

bool HasShownPhotonMap() { return Shown().map != nullptr; }

const std::string& GetShownPhotonMapFile() { return Shown().file; }

void OfferShownPhotonMap(const std::string& path, std::unique_ptr<PhotonMap> map)
{
    ShownMap& shown = Shown();
    // A matching path is not enough: with no map loaded the offer is dropped, and the map, taken
    // by value, is freed on return.
    if (shown.map && Ascii::EqualsNoCase(shown.file, path))
        shown.map = std::move(map);
}

void DrawShownPhotonMap(World& world, RenderServer& server)
{
    const PhotonMap* map = Shown().map.get();
    if (!map || map->GetStoredCount() == 0)
        return;
    Matrix identity;
    identity.SetIdentity();
    server.SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DXMATRIX*>(&identity));
    server.SetPixelShader(nullptr);
    server.SetVertexShader(nullptr);
    server.SetTexture(0, nullptr);
    ISelectionManager& selection = world.GetSelectionManager();
    const ObjectClass* first = selection.GetNumSelected() > 0 ? selection.GetSelected(0) : nullptr;
    const int32_t surface = first ? int32_t(first->GetIdentifier()) : 0;
    const int count = map->GetStoredCount();
    int added = 0;
    server.BeginPrimitives(D3DPT_POINTLIST, std::min(kPointsPerDraw, count));
    // Photons are numbered from 1, so the count itself is a valid index.
    for (int i = 1; i <= count; ++i) {
        const Photon& photon = map->GetPhoton(i);
        if (first && photon.surfaceId != surface)
            continue;
        server.AddVertex(photon.position[0], photon.position[1], photon.position[2], kPhotonColor);
        if (++added == kPointsPerDraw) {
            server.EndPrimitives();
            added = 0;
            // The size announced is what is left, capped at 256: 600 photons without a selection
            // give 256, 256 and 88. With 512 the last batch opens with nothing left, and max keeps
            // its size at 1. Under a selection it is an upper bound.
            server.BeginPrimitives(D3DPT_POINTLIST, std::min(kPointsPerDraw, std::max(1, count - i)));
        }
    }
    server.EndPrimitives();
}

} // namespace Zint
