// The editor's models of the placed kinds, one function each. Sizes are in level units (a sample
// crate is 20 across); a kind's forward is +Z and its up +Y. Parts are mesh groups: a tag point draws
// its second group in yellow.
#include "EditorModels.h"
#include "ModelWriter.h"

#include "Platform/win32/SafeSave.h"

#include <filesystem>
#include <system_error>

namespace Zint {

namespace {

constexpr int kRound = 12;   // sides of round shapes

MeshData Part() { return MeshData(); }

// An arrow along +Z at the height of `y`: a shaft, and its head as the second part.
std::vector<MeshData> Arrow(float y, float length, float thickness)
{
    MeshData shaft = Part(), head = Part();
    const float t = thickness * 0.5f, shaftEnd = length * 0.6f;
    AddBox(shaft, {-t, y - t, 0}, {t, y + t, shaftEnd});
    AddCone(head, {0, y, shaftEnd}, 2, thickness * 1.6f, length - shaftEnd, kRound);
    return {shaft, head};
}

// A player spawn: an arrow on a low post.
std::vector<MeshData> TagPointModel()
{
    std::vector<MeshData> parts = Arrow(6, 12, 2.4f);
    AddCylinder(parts[0], {0, 0, 0}, 1, 0.8f, 6, kRound);
    return parts;
}

// An AI anchor: a round base plate with a post and the anchor's arrow.
std::vector<MeshData> AnchorModel()
{
    std::vector<MeshData> parts = Arrow(8, 10, 2.0f);
    AddCylinder(parts[0], {0, 0, 0}, 1, 4.0f, 0.8f, kRound);
    AddCylinder(parts[0], {0, 0, 0}, 1, 0.7f, 8, kRound);
    return parts;
}

// A helper: a small diamond with three axis pins.
std::vector<MeshData> HelperModel()
{
    MeshData m = Part();
    AddSphere(m, {0, 0, 0}, 2.5f, 2, 4);
    AddBox(m, {-4, -0.3f, -0.3f}, {4, 0.3f, 0.3f});
    AddBox(m, {-0.3f, -4, -0.3f}, {0.3f, 4, 0.3f});
    AddBox(m, {-0.3f, -0.3f, -4}, {0.3f, 0.3f, 4});
    return {m};
}

// A waypoint: a pole with a pennant.
std::vector<MeshData> WayPointModel()
{
    MeshData pole = Part(), flag = Part();
    AddCylinder(pole, {0, 0, 0}, 1, 0.5f, 14, kRound);
    AddBox(flag, {0.5f, 9, -0.2f}, {7, 13.5f, 0.2f});
    return {pole, flag};
}

// A way portal: a door frame.
std::vector<MeshData> WayPortalModel()
{
    MeshData m = Part();
    AddBox(m, {-6, 0, -0.6f}, {-4.8f, 14, 0.6f});
    AddBox(m, {4.8f, 0, -0.6f}, {6, 14, 0.6f});
    AddBox(m, {-6, 12.8f, -0.6f}, {6, 14, 0.6f});
    return {m};
}

// A fire point: a crouching target, a ring of posts round a centre ball.
std::vector<MeshData> FirePointModel()
{
    MeshData m = Part();
    AddSphere(m, {0, 5, 0}, 2, 6, kRound);
    for (int k = 0; k < 4; ++k) {
        const float x = (k & 1 ? 1.0f : -1.0f) * 4, z = (k & 2 ? 1.0f : -1.0f) * 4;
        AddBox(m, {x - 0.4f, 0, z - 0.4f}, {x + 0.4f, 5, z + 0.4f});
    }
    return {m};
}

// A trigger: the edges of a box.
std::vector<MeshData> TriggerModel()
{
    MeshData m = Part();
    constexpr float h = 8, t = 0.5f;
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 4; ++k) {
            const float u = (k & 1 ? 1.0f : -1.0f) * (h - t), v = (k & 2 ? 1.0f : -1.0f) * (h - t);
            Vec3 lo{}, hi{};
            float* l = &lo.x;
            float* r = &hi.x;
            l[a] = -h, r[a] = h;
            l[(a + 1) % 3] = u - t, r[(a + 1) % 3] = u + t;
            l[(a + 2) % 3] = v - t, r[(a + 2) % 3] = v + t;
            lo.y += h, hi.y += h;   // standing on its base
            AddBox(m, lo, hi);
        }
    return {m};
}

// A sound: a speaker cabinet with its cone facing forward.
std::vector<MeshData> SoundModel()
{
    MeshData cabinet = Part(), cone = Part();
    AddBox(cabinet, {-4, 0, -3}, {4, 10, 2});
    AddCone(cone, {0, 5, 5}, 2, 3.2f, -3.0f, kRound);
    return {cabinet, cone};
}

// A point light: a bulb on a screw base.
std::vector<MeshData> PointLightModel()
{
    MeshData bulb = Part(), base = Part();
    AddSphere(bulb, {0, 0, 0}, 3.5f, 8, kRound);
    AddCylinder(base, {0, 2.6f, 0}, 1, 1.6f, 3, kRound);
    return {bulb, base};
}

// A burst of six spikes round a ball: explosions and the other lights.
std::vector<MeshData> ExplosionModel()
{
    MeshData m = Part();
    AddSphere(m, {0, 0, 0}, 2.5f, 6, kRound);
    for (int axis = 0; axis < 3; ++axis)
        for (float s : {1.0f, -1.0f}) {
            Vec3 base{0, 0, 0};
            (&base.x)[axis] = s * 2.0f;
            AddCone(m, base, axis, 1.2f, s * 4.5f, 8);
        }
    return {m};
}

// A particle system: a loose cluster of small cubes.
std::vector<MeshData> ParticleSystemModel()
{
    MeshData m = Part();
    const Vec3 at[] = {{0, 0, 0}, {3, 2, 1}, {-2, 4, -1}, {1, 6, 2}, {-3, 1, 2}, {2, 5, -3}, {0, 8, 0}};
    for (const Vec3& p : at)
        AddBox(m, {p.x - 0.9f, p.y - 0.9f, p.z - 0.9f}, {p.x + 0.9f, p.y + 0.9f, p.z + 0.9f});
    return {m};
}

// A flare: a flat four-pointed star round a small ball, facing forward.
std::vector<MeshData> FlareModel()
{
    MeshData m = Part();
    AddSphere(m, {0, 0, 0}, 1.5f, 6, kRound);
    AddBox(m, {-6, -0.4f, -0.2f}, {6, 0.4f, 0.2f});
    AddBox(m, {-0.4f, -6, -0.2f}, {0.4f, 6, 0.2f});
    return {m};
}

struct EditorModel {
    const char* file;
    const char* node;
    std::vector<MeshData> (*make)();
};

const EditorModel kEditorModels[] = {
    {"TagPoint.zmf", "TagPoint", TagPointModel},       {"Anchor.zmf", "Anchor", AnchorModel},
    {"Helper.zmf", "Helper", HelperModel},             {"WayPoint.zmf", "WayPoint", WayPointModel},
    {"WayPortal.zmf", "WayPortal", WayPortalModel},    {"FirePoint.zmf", "FirePoint", FirePointModel},
    {"Trigger.zmf", "Trigger", TriggerModel},          {"Sound.zmf", "Sound", SoundModel},
    {"PointLight.zmf", "PointLight", PointLightModel}, {"Explosion.zmf", "Explosion", ExplosionModel},
    {"ParticleSystem.zmf", "ParticleSystem", ParticleSystemModel}, {"Flare.zmf", "Flare", FlareModel},
};

} // namespace

std::vector<std::pair<std::string, std::string>> EditorModelFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const EditorModel& m : kEditorModels)
        files.emplace_back(m.file, ModelFile(m.node, m.make(), "editor"));
    return files;
}

bool WriteEditorModels(const std::string& editorDir, std::string& error)
{
    const std::filesystem::path folder = std::filesystem::path(editorDir) / "EditorModels";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string();
        return false;
    }
    for (const auto& [name, bytes] : EditorModelFiles())
        if (!SafeSaveBytes((folder / name).string(), bytes.data(), bytes.size())) {
            error = "cannot write " + (folder / name).string();
            return false;
        }
    return true;
}

} // namespace Zint
