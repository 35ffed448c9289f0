# Lumel textures, direction maps and their TGA files; the lumel position maps of brushes and terrain,
# and the console command that shows their coverage of a lightmap.
target_sources(lightmaps PRIVATE
  TgaFile.cpp
  LightmapTexture.cpp
  DirectionTexture.cpp
  LumelPositionMap.cpp
  LumelQueries.cpp
  LumelFilters.cpp
  LumelCoverage.cpp
)
# The terrain's lightmap mapping is kept with its drawing.
target_link_libraries(lightmaps PUBLIC terrain_render)

if(TARGET lightmaps_tests)
  target_sources(lightmaps_tests PRIVATE
    tests/LightmapTextureTests.cpp
    tests/LumelPositionMapTests.cpp
    tests/LumelLevelTests.cpp
    ${ZINT_ROOT}/samples/generator/SampleLevel.cpp
  )
  target_link_libraries(lightmaps_tests PRIVATE brushes placed_objects ai_objects ai_generators sample_game)
endif()
