// make_sample_game <game folder> [<editor folder>]: writes the sample game folder (the one in
// samples/game was made by it) and, when named, the editor models of the bundled editor folder and the
// sample level's baked lightmaps: its brushes' in the editor folder's "Lightmaps/Sample/", its
// terrain's in the game folder.
#include "EditorModels.h"
#include "SampleBake.h"
#include "SampleEffects.h"
#include "SampleGame.h"
#include "SampleLevel.h"
#include "SamplePanelFiles.h"
#include "SampleSounds.h"

#include <sys/stat.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <game folder> [<editor folder>]\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!Zint::WriteSampleGame(argv[1], error) || !Zint::WriteSampleShaders(argv[1], error) ||
        !Zint::WriteSampleSounds(argv[1], error) || !Zint::WriteSampleEffects(argv[1], error)) {
        std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
        return 1;
    }
    const std::string levels = std::string(argv[1]) + "/Levels";
    mkdir(levels.c_str(), 0755);
    const std::string game = argv[1], editor = argc == 3 ? argv[2] : "";
    const auto bake = [&](Zint::World& world, std::string& why) {
        return editor.empty() || Zint::BakeSampleLevel(world, editor, game, why);
    };
    if (!Zint::WriteSampleLevel(levels + "/Sample.qlp", error, bake)) {
        std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
        return 1;
    }
    if (!Zint::WriteSamplePanelFiles(game, editor, error)) {
        std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
        return 1;
    }
    if (argc == 3 && !Zint::WriteEditorModels(argv[2], error)) {
        std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
        return 1;
    }
    std::printf("Sample game written to %s\n", argv[1]);
    if (argc == 3)
        std::printf("Editor models written to %s/EditorModels, the sample's lightmaps to %s/Lightmaps/Sample\n", argv[2],
                    argv[2]);
    return 0;
}
