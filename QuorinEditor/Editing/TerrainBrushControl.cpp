/*
 * Changes terrain heights, vertex colours and texture coordinates with a brush, and offers console
 * commands for the brush and for pictures applied to the whole terrain. A stroke spans several
 * Apply calls: the first one remembers the terrain and marks the stroke as running, later ones
 * keep working on that terrain, and EndStroke closes it in the way the tool requires. The brush
 * command writes its arguments into the settings of the one shared control and then attaches it.
 */
#include "Editing/TerrainBrushControl.h"

#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Undo/UndoInterface.h"

#include <cstdlib>

namespace Zint {

namespace {

constexpr uint32_t kBrushColor = 0xFFFFFF00u;

} // namespace

// Turns percentages into tool values. Hardness 0 gives falloff 1, 50 gives 2 and 99 gives 2.98,
// but exactly 100 switches to 0. Weight 0 still gives strength 0.5, 50 gives 3 and 100 gives 5.5.
TerrainToolParams MakeHeightParams(const TerrainBrushSettings& s, const Vector3& centre)
{
    TerrainToolParams p;
    p.Radius = s.Size;
    p.Centre = centre;
    p.Falloff = s.Hardness == 100 ? 0.0f : float(s.Hardness) / 100.0f * 2.0f + 1.0f;
    p.Strength = float(s.Weight) / 100.0f * 5.0f + 0.5f;
    p.Mode = s.Mode;
    return p;
}

// Unlike the height version, hardness 100 is no special case here and gives falloff 3. Opacity
// maps straight to strength, so 50 gives 0.5 and 0 gives 0.
TerrainToolParams MakePaintParams(const TerrainBrushSettings& s, const Vector3& centre)
{
    TerrainToolParams p;
    p.Radius = s.Size;
    p.Centre = centre;
    p.Falloff = float(s.Hardness) / 100.0f * 2.0f + 1.0f;
    p.Strength = float(s.Opacity) / 100.0f;
    p.Mode = s.Mode;
    p.Color = s.Color;
    p.ChannelMask = s.ChannelMask;
    return p;
}

TerrainBrushControl::TerrainBrushControl() : TerrainToolControl(kBrushColor) {}

// Shutdown runs here because virtual calls still reach this class now; in the base destructor they
// no longer would.
TerrainBrushControl::~TerrainBrushControl() { Shutdown(); }

bool TerrainBrushControl::Attach(TerrainBrushTool tool, ITerrainToolClient* client)
{
    // EndStroke chooses its closing call by m_Tool, so the tool must not change during a stroke.
    // The change is therefore handed to AttachView as a callback instead of being made up front.
    return AttachView([&] { m_Tool = tool; }, client);
}

// Uses the same conversion as the stroke, so marker and effect agree; the centre plays no part in
// the falloff. Relax takes the paint formula.
float TerrainBrushControl::GetMarkerFalloff() const
{
    const TerrainToolParams p = m_Tool == TerrainBrushTool::Height ? MakeHeightParams(m_Settings, Vector3())
                                                                   : MakePaintParams(m_Settings, Vector3());
    return p.Falloff;
}

void TerrainBrushControl::Apply()
{
    // A running stroke stays on the terrain it began on, since that one has to receive the closing
    // call.
    Terrain* terrain = m_Stroking ? m_StrokeTerrain : FindTerrain();
    if (!terrain || !terrain->IsValid() || !HasBrushPoint())
        return;
    if (!m_Stroking) {
        // Faces were edited since the last rebuild: this click rebuilds instead of painting.
        if (m_Tool == TerrainBrushTool::Height && g_TerrainNeedsRebuild) {
            // m_Stroking is still false here, so EndStroke will find nothing to close after this
            // click.
            terrain->Rebuild(true, true);
            return;
        }
        if (terrain->m_InVertexAction)
            return;   // another stroke holds the brush state
        m_Stroking = true;
        m_StrokeTerrain = terrain;
        // Relax alone opens an undo group here, which EndStroke must close; the other two tools
        // end their stroke with a null call to the terrain.
        if (m_Tool == TerrainBrushTool::Relax)
            BeginUndoGroup("Relax");
    }
    // Parameters are built anew on each call, so a setting changed during a stroke works from the
    // next call on.
    const Vector3& point = GetBrushPoint();
    switch (m_Tool) {
    case TerrainBrushTool::Height: {
        const TerrainToolParams p = MakeHeightParams(m_Settings, point);
        terrain->ApplyVertexHeight(&p);
        break;
    }
    case TerrainBrushTool::Paint: {
        TerrainToolParams p = MakePaintParams(m_Settings, point);
        p.ViewControl = this;
        terrain->PaintVertices(&p);
        break;
    }
    case TerrainBrushTool::Relax:
        terrain->RelaxTexCoords(&point, m_Settings.Size, m_Settings.Channel);
        break;
    }
}

void TerrainBrushControl::EndStroke()
{
    if (!m_Stroking)
        return;
    // The state is reset before the terrain is called, so a nested or repeated EndStroke returns
    // at once and the stroke is closed once.
    m_Stroking = false;
    Terrain* terrain = m_StrokeTerrain;
    m_StrokeTerrain = nullptr;
    switch (m_Tool) {
    case TerrainBrushTool::Height:
        terrain->ApplyVertexHeight(nullptr);
        break;
    case TerrainBrushTool::Paint:
        terrain->PaintVertices(nullptr);
        break;
    case TerrainBrushTool::Relax:
        EndUndoGroup();
        break;
    }
    InvalidateView();
}

TerrainBrushControl& GetTerrainBrushControl()
{
    // Created at the first call; whoever uses this function shares the same settings and tool.
    static TerrainBrushControl control;
    return control;
}

namespace {

// Mode names of the panels' combo boxes; a number is taken as it is.
uint32_t ModeOf(TerrainBrushTool tool, const char* word, uint32_t fallback)
{
    // The position in each list is the mode number, so the order must stay. The same word can
    // differ by tool: "Blur" is 5 for heights and 4 for painting, where slot 0 has no name.
    static const char* const kHeight[] = {"Raise", "Lower", "Flatten", "FlatMin", "FlatMax", "Blur"};
    static const char* const kPaint[] = {nullptr, "Blend", "Add", "Sub", "Blur"};
    if (!word || !*word)
        return fallback;
    // Base 0 lets the prefix decide: "0x10" is 16 and "010" is 8. The number is not checked
    // against the lists.
    if (word[0] >= '0' && word[0] <= '9')
        return uint32_t(std::strtoul(word, nullptr, 0));
    const char* const* names = tool == TerrainBrushTool::Height ? kHeight : kPaint;
    const int count = tool == TerrainBrushTool::Height ? 6 : 5;
    for (int i = 0; i < count; ++i)
        if (names[i] && StringEqualsNoCase(names[i], word))
            return uint32_t(i);
    return fallback;
}

// terrain_brush height [mode] [size] [hardness] [weight]
// terrain_brush paint [mode] [size] [hardness] [opacity] [ARGB colour] [channel mask]
// terrain_brush relax [channel] [size]
// terrain_brush off
void TerrainBrushCommand(ParseArgs& args, OutputDevice* device, int)
{
    TerrainBrushControl& control = GetTerrainBrushControl();
    const char* what = args.GetArg(1);
    auto say = [&](const char* text) {
        if (device)
            device->Output(text);
        else
            LogPrint("%s", text);
    };
    if (StringEqualsNoCase(what, "off")) {
        control.Detach();
        return;
    }
    TerrainBrushTool tool;
    if (StringEqualsNoCase(what, "height"))
        tool = TerrainBrushTool::Height;
    else if (StringEqualsNoCase(what, "paint"))
        tool = TerrainBrushTool::Paint;
    else if (StringEqualsNoCase(what, "relax"))
        tool = TerrainBrushTool::Relax;
    else {
        say("Usage: terrain_brush height|paint|relax|off [mode] [size] [hardness] [weight or opacity] [colour] [mask]");
        return;
    }
    TerrainBrushSettings& s = control.Settings();
    const int n = args.GetNumArgs();
    // Limits a percentage to 0..100, so 150 becomes 100 and -5 becomes 0.
    auto clampPercent = [](int v) { return v < 0 ? 0 : v > 100 ? 100 : v; };
    if (tool == TerrainBrushTool::Relax) {
        if (n > 2)
            s.Channel = args.GetInt(2);
        // A size of zero or less leaves the previous one in place; the size is shared by the three
        // tools.
        if (n > 3 && args.GetFloat(3) > 0.0f)
            s.Size = args.GetFloat(3);
    } else {
        const uint32_t standard = tool == TerrainBrushTool::Height ? 0u : 1u;
        // Without a mode argument the current tool keeps its mode, while a change of tool resets
        // it, because numbers differ in meaning: 1 is "Lower" for heights but "Blend" for
        // painting. An unknown word also gives the standard mode.
        s.Mode = n > 2 ? ModeOf(tool, args.GetArg(2), standard) : (control.GetTool() == tool ? s.Mode : standard);
        if (n > 3 && args.GetFloat(3) > 0.0f)
            s.Size = args.GetFloat(3);
        if (n > 4)
            s.Hardness = clampPercent(args.GetInt(4));
        if (n > 5)
            (tool == TerrainBrushTool::Height ? s.Weight : s.Opacity) = clampPercent(args.GetInt(5));
        if (tool == TerrainBrushTool::Paint && n > 6)
            s.Color = uint32_t(std::strtoul(args.GetArg(6), nullptr, 16));
        // Keeps the low four bits, so 31 becomes 15.
        if (tool == TerrainBrushTool::Paint && n > 7)
            s.ChannelMask = uint32_t(args.GetInt(7)) & 15u;
    }
    // Attached last, when the settings already hold the new values.
    control.Attach(tool);
}

Terrain* WorldTerrain()
{
    Terrain* terrain = GetWorldTerrain();
    return terrain && terrain->IsValid() ? terrain : nullptr;
}

// terrain_displace <picture> [Add|Sub|Replace] [height]
void TerrainDisplaceCommand(ParseArgs& args, OutputDevice*, int)
{
    Terrain* terrain = WorldTerrain();
    if (!terrain || args.GetNumArgs() < 2)
        return;
    static const char* const kModes[] = {"Add", "Sub", "Replace"};
    TerrainToolParams p;
    p.Radius = 1.0f;
    p.Mode = 2;
    if (args.GetNumArgs() > 2) {
        const char* word = args.GetArg(2);
        // A leading digit is read as a number and other text starts as 2 ("Replace"); the loop
        // then overrides it when a name matches, so "Sub" gives 1.
        p.Mode = word[0] >= '0' && word[0] <= '9' ? uint32_t(std::strtoul(word, nullptr, 0)) : 2u;
        for (uint32_t i = 0; i < 3; ++i)
            if (StringEqualsNoCase(kModes[i], word))
                p.Mode = i;
    }
    p.Strength = args.GetNumArgs() > 3 ? args.GetFloat(3) : 1.0f;
    terrain->DisplaceFromBitmap(p, args.GetArg(1));
    RequestWorldRedraw();
}

// terrain_paint_bitmap <picture> [mode] [opacity] [channel mask]
void TerrainPaintBitmapCommand(ParseArgs& args, OutputDevice*, int)
{
    Terrain* terrain = WorldTerrain();
    if (!terrain || args.GetNumArgs() < 2)
        return;
    TerrainToolParams p;
    p.Radius = 0.0f;
    // A missing or unknown mode becomes 0, the paint mode without a name, and not 1 as with the
    // brush command.
    p.Mode = args.GetNumArgs() > 2 ? ModeOf(TerrainBrushTool::Paint, args.GetArg(2), 0u) : 0u;
    // Opacity comes in percent, so 50 gives 0.5; left out, it counts as full, and the mask as all
    // four bits.
    p.Strength = args.GetNumArgs() > 3 ? float(args.GetInt(3)) / 100.0f : 1.0f;
    p.ChannelMask = args.GetNumArgs() > 4 ? uint32_t(args.GetInt(4)) & 15u : 15u;
    terrain->PaintFromBitmap(p, args.GetArg(1));
}

// The handlers are reached through these static objects, which tie each command name to its
// function and help text.
ConCommand s_terrainDisplace("terrain_displace", TerrainDisplaceCommand,
                             "Terrain heights from a picture: terrain_displace <file> [Add|Sub|Replace] [height]");
ConCommand s_terrainPaintBitmap("terrain_paint_bitmap", TerrainPaintBitmapCommand,
                                "Terrain vertex colours from a picture: terrain_paint_bitmap <file> [mode] [opacity] "
                                "[channel mask]");

ConCommand s_terrainBrush("terrain_brush", TerrainBrushCommand,
                          "Terrain vertex brush: terrain_brush height|paint|relax|off [mode] [size] [hardness] "
                          "[weight or opacity] [ARGB colour] [channel mask]");

} // namespace

} // namespace Zint
