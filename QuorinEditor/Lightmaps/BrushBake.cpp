/*
 * Bakes the lightmap of each row of a bake list and, where the description asks for one, its
 * direction map. A row is set up, rendered in up to three passes, combined, filtered and written
 * to staged files, which are committed when the row is complete. The rows share one rig, one
 * photon map holder and one set of lumel threads, so what a row changes there is put back before
 * the next one uses it. Without compression a row's files are written on another thread while the
 * next row renders, and are committed after that row's passes or after the loop.
 */
#include "Lightmaps/BrushBake.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/TaskArena.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/BakePhases.h"
#include "Lightmaps/BakeScenes.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/BakeSteps.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapCompress.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/LumelRenderer.h"
#include "Lightmaps/PostFilters.h"
#include "Lightmaps/RenderLumels.h"
#include "Lightmaps/WorldRayQuery.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/Shading.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/World.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <tuple>
#include <optional>

namespace Zint {

namespace {

std::unique_ptr<LightmapTexture> MakeTexture(int width, int height, int tag)
{
    auto texture = std::make_unique<LightmapTexture>();
    // Null on failure; the bake then treats the texture's pass as one that was not asked for.
    if (!texture->Create(width, height, tag))
        return nullptr;
    return texture;
}

// A file of the current texture that a new bake's TGA must not stand behind: its DDS.
std::string StaleDds(const Texture* texture)
{
    // An empty result means there is nothing to remove, as when the current texture comes from a
    // file that is not a DDS.
    if (!texture || !texture->GetName() || !HasLightmapExtension(texture->GetName(), "dds"))
        return {};
    return texture->GetName();
}

// The compressed file of a written TGA, or the TGA when compression is off or fails.
std::string Compress(TaskProgress& progress, BakeFiles& files, const std::string& tga, const std::string& dds,
                     int format, int mips, bool dither, bool normalMap, const char* failure,
                     std::vector<std::string>& removeAfter)
{
    progress.SetProgress(80.0f);
    progress.SetValue(1, "Compress");
    // The compressor works on the staged files. On success the staged TGA is dropped, and the
    // TGA's real path is listed so that one left by an earlier bake is deleted after the commit.
    // On failure the staged TGA stays and its path is returned.
    const std::string staged = files.Stage(tga);
    if (CompressTextureWithNvdxt(staged, files.Stage(dds), format, mips, dither, normalMap, &progress)) {
        HostRemove(staged.c_str());
        removeAfter.push_back(tga);
        return dds;
    }
    LogPrint(failure, tga.c_str());
    return tga;
}

// The files of one description without compression, written on a thread of their own while the next
// description renders (the writes wait on the disk), then committed by the bake.
struct PendingSave {
    LightmapBakeEntry* row = nullptr;
    std::unique_ptr<BakeFiles> files;
    std::vector<std::string> removeAfter;
    std::unique_ptr<LightmapTexture> direct, indirect;   // the owners of final
    std::unique_ptr<DirectionTexture> directions;
    // Points into direct or indirect above, so it is valid as long as this object keeps them.
    LightmapTexture* final = nullptr;
    std::string lightmapPath, directionPath, staleLightmap, staleDirections;
    bool lightmapWritten = false, directionsWritten = false;
    // Must stay the last member: members are destroyed in reverse order, and the future of
    // std::async waits for its thread when destroyed, so the textures and files outlive a write
    // still running.
    std::future<void> writing;

    void Write()
    {
        // Runs on the writing thread, so failures are just noted in the two flags; FinishSave
        // reports them later on the bake's own thread.
        lightmapWritten = final->SaveTga(files->Stage(lightmapPath).c_str());
        if (directions)
            directionsWritten = directions->SaveTga(files->Stage(directionPath).c_str(), false);
    }
};

// Waits for the writes, says what failed and commits the files.
void FinishSave(PendingSave& save)
{
    // The flags belong to the writing thread until this wait returns.
    save.writing.wait();
    // The old DDS is listed for removal when the new TGA was written; after a failed write it
    // stays on disk.
    if (!save.lightmapWritten)
        LogPrint("WARNING: Failed to save lightmap <%s>", save.lightmapPath.c_str());
    else if (!save.staleLightmap.empty())
        save.removeAfter.push_back(save.staleLightmap);
    if (save.directions) {
        if (!save.directionsWritten)
            LogPrint("WARNING: Failed to save direction map <%s>", save.directionPath.c_str());
        else if (!save.staleDirections.empty())
            save.removeAfter.push_back(save.staleDirections);
    }
    // Committing before deleting means the old files go after the new ones have been put in place.
    save.files->Commit();
    for (const std::string& path : save.removeAfter)
        HostRemove(path.c_str());
    save.row->lightmapPath = save.lightmapPath;
    save.row->directionPath = save.directionPath;
}

} // namespace

// Every row needs a brush and a description, since both are dereferenced unchecked. The
// process-wide render settings are changed during the run, and a row's index is part of its random
// streams, so the list's order affects the noise.
void GenerateBrushLightmaps(World& world, TaskProgress& progress, LightmapBakeList& list, const std::string& folder)
{
    if (list.empty())
        return;
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    BakeRig rig(world);
    // std::tie makes a tuple of references, so these names are the rig's own members and not
    // copies.
    auto [statistics, seed, threads, context, scene, renderer, lumels, excluded] = std::tie(
        rig.statistics, rig.seed, rig.threads, rig.context, rig.scene, rig.renderer, rig.lumels, rig.excluded);
    renderer.m_DefaultLightDirection = photon::GetDefaultLightDirection();
    // The same switch decides further down that the indirect light is multiplied into the direct
    // pass instead of added.
    renderer.m_VisibilityMode = ls.Shadowmap;
    renderer.m_LumelSearchGrid = ls.TriSearch;
    const BakeScope scope{world, &rig.geometry, seed, threads};

    ShowBakeLabels(progress, "Completed lightmaps:", "NumPhotons:");

    // PrepareBrush may switch IndirectIllum off for one brush, so the value at the start is kept,
    // set again for each row and put back at the end.
    const bool startIndirect = rs.IndirectIllum;
    // Keeps references to scope, context and renderer, which therefore have to outlive it.
    BakePhotonMap photons(scope, context, renderer);
    photons.Prepare(progress, list);

    const int n = int(list.size());
    // At most one row waits here: the one before is finished before another is stored.
    std::unique_ptr<PendingSave> pending;
    // The lumel passes of every description on the same threads.
    TaskArena lumelThreads(&progress, unsigned(threads));

    for (int i = 0; i < n && !progress.IsStopped(); ++i) {
        LightmapBakeEntry& row = list[size_t(i)];
        WorldBrush& brush = *row.brush;
        const LightmapDesc& desc = *row.description;
        const std::string base = LightmapFileBase(desc);
        rs.IndirectIllum = startIndirect;
        ScopedBakePhase phase(BakePhase::Setup);
        ShowStatus(progress, "Preparing for rendering %s lightmap...", brush.GetName());
        progress.SetProgress(0.0f);

        const int width = desc.m_Width, height = desc.m_Height;
        std::unique_ptr<LightmapTexture> indirect = rs.IndirectIllum ? MakeTexture(width, height, i) : nullptr;
        std::unique_ptr<LightmapTexture> direct = rs.DirectIllum ? MakeTexture(width, height, i) : nullptr;
        // With neither texture there is nothing to render. A row skipped here leaves an earlier
        // pending save untouched; a later row or the end of the function finishes it.
        if (!direct && !indirect)
            continue;
        // The list still holds the brushes taken out for the previous row; they go back before
        // this row's are taken out.
        RestoreExcludedBrushes(world, excluded);
        ExcludeNonCastingBrushes(world, excluded, brush, false, false);
        progress.SetValue(4, brush.GetName());
        ShowValue(progress, 10, "%d", int(uint32_t(statistics.m_PhotonsStored)));
        progress.SetProgress(10.0f);

        // The map is shared by the rows, and without a model context nothing is built, so it is
        // cleared on failure. Otherwise the previous brush's lumels would be used for this one.
        if (!brush.GetModelContext() || !lumels.BuildFromModel(brush.GetModelContext(), 1, kLumelMapSeed)) {
            LogPrint("WARNING: Failed to generate LumelPositionMap for <%s>", brush.GetName());
            lumels.Clear();
        }

        std::unique_ptr<LightmapTexture> directionPass;
        std::unique_ptr<DirectionTexture> directions;
        if (desc.m_DirectionMap) {
            // Directions need tangent frames. Without them the whole row is skipped, lightmap
            // included, and its previous files stay.
            if (!lumels.HasTangentFrames()) {
                LogPrint("WARNING: Wanted bumped lightmap, but brush <%s> doesn't have tangent space generated",
                         brush.GetName());
                continue;
            }
            // Each side is capped on its own: 1024x256 with a cap of 512 gives 512x256. Only when
            // a side shrinks is a separate pass texture made; at equal size the direct pass fills
            // the direction map as well.
            const int cap = std::max(1, l_dmapmaxsize.GetInt());
            const int dw = std::min(width, cap), dh = std::min(height, cap);
            if (dw != width || dh != height)
                directionPass = MakeTexture(dw, dh, i);
            directions = std::make_unique<DirectionTexture>();
            if (!directions->Create(dw, dh))
                directions.reset();
        }

        std::optional<photon::ShadowChannelLights> table;
        if (desc.m_ShadowChannels)
            table.emplace();
        // The renderer keeps a plain pointer to the table, which lives for this row alone; it is
        // cleared again after the passes.
        renderer.m_ShadowMaskLights = table ? &*table : nullptr;
        progress.SetProgress(50.0f);
        lumels.BuildGrid(64);
        progress.SetProgress(80.0f);
        CollectBrushLights(world, &desc, scene, brush, table ? &*table : nullptr);
        ShowFraction(progress, 5, i, n);
        progress.SetLabel(6, "Num Lights:");
        ShowValue(progress, 6, "%d", scene.GetLightCount());
        progress.SetProgress(100.0f);

        phase.Stop();
        // Has to follow CollectBrushLights, because it judges the brush by the lights the scene
        // now holds.
        photons.PrepareBrush(progress, brush, scene);
        if (progress.IsStopped())
            break;

        // The passes: direct, indirect, and the direction map at its own size when it is smaller.
        const int passCount = 1 + (direct && indirect ? 1 : 0) + (directionPass ? 1 : 0);
        ShowStatus(progress, "Rendering '%s' lightmap...", desc.GetName());
        Matrix toObject;
        brush.GetWorldMatrix()->GetInverseAffine(toObject);
        const Vector3 samplePoint = [&] {
            Vector3 p;
            if (ObjectClass* sample = desc.m_DirectionSample.GetPtr())
                sample->GetPosition(&p);
            return p;
        }();
        // The sample position is used when l_dmapusesample is on and the description names a
        // sample object; otherwise the renderer gets no fallback.
        const Vector3* fallback = l_dmapusesample.GetBool() && desc.m_DirectionSample.GetPtr() ? &samplePoint : nullptr;
        auto attachDirections = [&] {
            rig.renderer.SetDirectionTarget(directions.get(), &toObject, desc.m_DirectionWeight, l_dmapaa.GetBool(),
                                        fallback);
        };
        std::unique_ptr<LightmapTexture> alpha;
        bool indirectLoaded = false;
        // Counts the passes rendered, while slot is fixed: 0 direct, 1 indirect, 2 the smaller
        // direction map. A bake of indirect light alone thus shows "1 of 1" in slot 1.
        int shown = 1;
        for (int slot = 0; slot < 3; ++slot) {
            scene.SetBackground(Vector3());
            // The slots below change the illumination switches and the sample counts. This puts
            // them back at the end of the iteration, also when it leaves by continue or break.
            ScopedPassSettings kept(rs);
            // Detached first, so that the indirect pass cannot write into the direction map
            // attached for the direct one.
            renderer.SetDirectionTarget(nullptr, nullptr, 0.0f, false, nullptr);
            LightmapTexture* target = nullptr;
            const char* label = "";
            if (slot == 0) {
                if (!direct)
                    continue;
                // Indirect light goes to its own texture, which lets it be blurred, saved and
                // combined separately.
                rs.IndirectIllum = false;
                target = direct.get();
                phase.Switch(BakePhase::Direct);
                if (desc.m_Background) {
                    float r, g, b;
                    UnpackDescColor(desc.m_Background, r, g, b);
                    // Scales the colour so that 255 becomes 1.0 and 51 becomes 0.2.
                    scene.SetBackground(Vector3(r, g, b) * (1.0f / 255.0f));
                }
                if (!directionPass)
                    attachDirections();
                label = "Direct illumination";
            } else if (slot == 1) {
                if (!indirect)
                    continue;
                // A loaded map replaces the pass. If the file is there but does not load, that is
                // said and the pass is rendered after all.
                if (ls.LoadIM) {
                    const std::string im = folder + "Indirect\\" + base + ".tga";
                    if (indirect->LoadPixels(im.c_str())) {
                        indirectLoaded = true;
                        continue;
                    }
                    if (HostFileExists(im.c_str()))
                        LogPrint("WARNING: Indirect map <%s> is not %dx%d, not used", im.c_str(), width, height);
                }
                label = "Indirect illumination";
                phase.Switch(BakePhase::Indirect);
                // One sample per lumel for this pass; the previous counts come back with the
                // slot's end.
                rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH = 1;
                rs.DirectIllum = false;
                target = indirect.get();
                renderer.SetAddIndirect(true);
            } else {
                if (!direct || !directionPass)
                    continue;
                // This pass is rendered for its directions: both kinds of illumination are off,
                // and the colours in directionPass are thrown away after the loop.
                rs.IndirectIllum = rs.DirectIllum = false;
                if (!l_dmapaa.GetBool())
                    rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH = 1;
                target = directionPass.get();
                phase.Switch(BakePhase::Direction);
                attachDirections();
                label = "Light Direction map";
            }
            ShowValue(progress, 1, "%d of %d (%s)", shown, passCount, label);
            renderer.SetLightmap(target, &lumels);
            // Four stream numbers belong to a row, so no two of its passes share one: row 2 uses
            // 8, 9 and 10 for the slots and 11 for the alpha pass, and row 3 starts at 12.
            renderer.SetRandomStreams(seed, uint32_t(i) * 4u + uint32_t(slot));
            if (renderer.Begin(context))
                RenderLumels(context, statistics, renderer, progress, *target, lumelThreads);
            // A light in the fourth channel gets a rendering of its own, alone in the first
            // channel of the same table, so the renderer's pointer stays good. It runs inside slot
            // 0 to keep the settings and background of the direct pass.
            if (slot == 0 && table && (*table)[3] && !progress.IsStopped()) {
                *table = {(*table)[3], nullptr, nullptr, nullptr};
                alpha = MakeTexture(width, height, i);
                if (alpha) {
                    ShowValue(progress, 1, "%d of %d (%s Alpha)", shown, passCount, label);
                    // The directions were filled by the rendering before; a second one must not
                    // write into them.
                    renderer.SetDirectionTarget(nullptr, nullptr, 0.0f, false, nullptr);
                    renderer.SetLightmap(alpha.get(), &lumels);
                    renderer.SetRandomStreams(seed, uint32_t(i) * 4u + 3u);
                    if (renderer.Begin(context))
                        RenderLumels(context, statistics, renderer, progress, *alpha, lumelThreads);
                }
            }
            ++shown;
            if (progress.IsStopped())
                break;
        }
        // The direction map and the table belong to this row while the renderer lives on, so its
        // pointers to them are dropped.
        renderer.SetDirectionTarget(nullptr, nullptr, 0.0f, false, nullptr);
        renderer.m_ShadowMaskLights = nullptr;
        directionPass.reset();
        // A stopped description keeps its previous files.
        if (progress.IsStopped())
            break;
        // The previous description's files, before this one writes any.
        if (pending) {
            phase.Switch(BakePhase::Save);
            // Waits here if the disk took longer than this row's passes.
            FinishSave(*pending);
            pending.reset();
        }

        phase.Switch(BakePhase::Filters);
        // Direct and indirect light have their own numbers of blur passes, so both are filtered
        // before they are combined.
        if (direct && ls.FilterDI > 0) {
            ShowStatus(progress, "Filtering '%s' lightmap...", desc.GetName());
            BlurPasses(progress, lumels, direct.get(), nullptr, ls.FilterDI);
        }
        auto files = std::make_unique<BakeFiles>();
        std::vector<std::string> removeAfter;
        // Does not own the texture. It stays valid when the owning pointer is moved into a
        // PendingSave later, as the texture itself does not move.
        LightmapTexture* final = direct ? direct.get() : indirect.get();
        if (indirect) {
            if (ls.BlurFilter > 0 && !indirectLoaded) {
                ShowStatus(progress, "Filtering '%s' lightmap...", desc.GetName());
                BlurPasses(progress, lumels, indirect.get(), nullptr, ls.BlurFilter);
            }
            // Three ways to combine: a shadow map is multiplied by the indirect light, shadow
            // channels get its luminance alone since they hold one light each and no colour, and
            // an ordinary lightmap gets the colour added.
            if (direct) {
                indirect->Saturate();
                if (ls.Shadowmap) {
                    final->Multiply(*indirect);
                } else if (table) {
                    final->Saturate();
                    final->AddLuminance(*indirect);
                    if (alpha)
                        alpha->AddLuminance(*indirect);
                } else {
                    final->Add(*indirect);
                }
            }
            // Saved after its blur, which is why a loaded map is not blurred again above. The file
            // is staged with the row's others and committed with them.
            if (ls.SaveIM && !indirectLoaded) {
                phase.Switch(BakePhase::Save);
                const std::string im = folder + "Indirect\\" + base + ".tga";
                if (!indirect->SaveTgaClamped(files->Stage(im).c_str()))
                    LogPrint("WARNING: Failed to save irrandiance map <%s>%s", im.c_str(), SaveErrorSuffix().c_str());
                phase.Switch(BakePhase::Filters);
            }
        }
        // A missing occlusion map passes silently; one that exists but does not load is reported.
        if (ls.UseOcclusionMap) {
            const std::string occlusion = folder + "Occlusion\\" + base + ".tga";
            LightmapTexture map;
            if (map.Load(occlusion.c_str(), width, height))
                final->Multiply(map);
            else if (HostFileExists(occlusion.c_str()))
                LogPrint("WARNING: Occlusion map <%s> is not %dx%d, not used", occlusion.c_str(), width, height);
        }

        ShowStatus(progress, "Saving '%s' lightmap...", desc.GetName());
        progress.SetProgress(0.0f);
        progress.SetLabel(1, "Operation:");
        // Taken before material brightness and the post filters change the image, so the file
        // holds their input.
        if (desc.m_PostfilterUpdate) {
            phase.Switch(BakePhase::Save);
            const std::string path = folder + base + kPostFilterExtension;
            SavePostFilterImage(*final, alpha.get(), files->Stage(path));
            phase.Switch(BakePhase::Filters);
        }
        if (desc.m_UseMaterial) {
            progress.SetValue(1, "Applying material brightness");
            ApplyMaterialBrightness(*final, lumels);
        }
        ApplyPostFilters(*final, alpha.get(), desc, &lumels, &progress);
        if (directions)
            lumels.Dilate(*directions, desc.m_Border);

        std::string lightmapPath = folder + base + ".tga";
        if (desc.m_DirectionMap)
            final->MakeAlphaFromLuminance();
        // Follows the luminance alpha, so when a row has both, the alpha pass has the last word.
        if (alpha)
            final->MakeAlphaFromTexture(*alpha, 1.0f, 0.0f, 0.0f);
        std::string directionPath;
        if (directions)
            directionPath = folder + base + kDirectionMapSuffix;
        if (!ls.CompressLightmaps) {
            // The files are written beside the next description's passes and committed after them.
            if (directions && l_dmapblur.GetInt() > 0) {
                ShowStatus(progress, "Filtering '%s' directmap...", desc.GetName());
                BlurPasses(progress, lumels, nullptr, directions.get(), l_dmapblur.GetInt());
            }
            phase.Switch(BakePhase::Save);
            auto save = std::make_unique<PendingSave>();
            save->row = &row;
            save->files = std::move(files);
            save->removeAfter = std::move(removeAfter);
            save->direct = std::move(direct);
            save->indirect = std::move(indirect);
            save->directions = std::move(directions);
            save->final = final;
            save->lightmapPath = lightmapPath;
            save->directionPath = directionPath;
            save->staleLightmap = StaleDds(desc.m_Lightmap);
            save->staleDirections = StaleDds(desc.m_DirectionMapTexture);
            // The thread refers to the object on the heap, whose address stays the same when the
            // unique_ptr is moved into pending.
            PendingSave& job = *save;
            // The async policy starts the write at once; a deferred one would not run until the
            // wait and save no time.
            job.writing = std::async(std::launch::async, [&job] { job.Write(); });
            progress.SetProgress(100.0f);
            // A stop decides here, as it would after writing in place: the files stay staged.
            if (progress.IsStopped()) {
                job.writing.wait();
                break;
            }
            pending = std::move(save);
            continue;
        }
        phase.Switch(BakePhase::Save);
        // With compression the files are written in place, as the compressor needs the finished
        // TGA.
        const bool written = final->SaveTga(files->Stage(lightmapPath).c_str());
        if (written) {
            int format = desc.m_CompressFormat;
            // A direction map goes with an alpha made from luminance, and the format is changed to
            // suit: 0 and 1 become 4, 5 and 6 become 7, others stay.
            if (desc.m_DirectionMap)
                format = format == 0 || format == 1 ? 4 : format == 5 || format == 6 ? 7 : format;
            // Tests the description's own format, not the changed one, so 6 is left undithered
            // even when it has become 7.
            const bool dither = ls.Dithering && desc.m_CompressFormat != 6;
            // From here lightmapPath names the DDS if the compression worked and the TGA if it did
            // not.
            lightmapPath = Compress(progress, *files, lightmapPath, folder + base + ".dds", format,
                                    ls.GenerateMips ? desc.m_MipCount : 0, dither, false,
                                    "WARNING: Failed to convert lightmap <%s>", removeAfter);
        } else {
            LogPrint("WARNING: Failed to save lightmap <%s>", lightmapPath.c_str());
        }

        if (directions) {
            // Filtered after the lightmap is written, since nothing above reads the direction
            // map's pixels.
            if (l_dmapblur.GetInt() > 0) {
                phase.Switch(BakePhase::Filters);
                ShowStatus(progress, "Filtering '%s' directmap...", desc.GetName());
                BlurPasses(progress, lumels, nullptr, directions.get(), l_dmapblur.GetInt());
                phase.Switch(BakePhase::Save);
            }
            if (directions->SaveTga(files->Stage(directionPath).c_str(), false))
                directionPath = Compress(progress, *files, directionPath, folder + base + "_bump.dds",
                                         l_dmapdxt5.GetBool() ? 4 : 2, ls.GenerateMips ? desc.m_MipCount : 0, true,
                                         true, "WARNING: Failed to convert direction map <%s>", removeAfter);
            else
                LogPrint("WARNING: Failed to save direction map <%s>", directionPath.c_str());
        }
        progress.SetProgress(100.0f);
        // A stop before the commit leaves the row's paths and its previous files as they were.
        if (progress.IsStopped())
            break;
        files->Commit();
        for (const std::string& path : removeAfter)
            HostRemove(path.c_str());
        row.lightmapPath = lightmapPath;
        row.directionPath = directionPath;
    }
    // The last row saved on the other thread has no successor to finish it. It was complete before
    // any later stop, so it is committed after a stop too.
    if (pending) {
        const ScopedBakePhase phase(BakePhase::Save);
        FinishSave(*pending);
        pending.reset();
    }

    RestoreExcludedBrushes(world, excluded);
    // The last brush may have left IndirectIllum switched off.
    rs.IndirectIllum = startIndirect;
    photons.Finish(progress);
}

} // namespace Zint
