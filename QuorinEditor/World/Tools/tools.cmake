# Level tools: deleting and cloning objects, light sampling and the outdoor vision map, merging model
# materials, scene statistics.
add_library(world_tools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ObjectEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MergeModels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SceneStats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolCommands.cpp
)
# The light sampling and the statistics read the terrain, the placed lights and the brushes (targets bound
# when the build is generated).
target_link_libraries(world_tools PUBLIC world terrain placed_objects brushes platform_ui)

zint_add_tests(world_tools_tests LABEL world_tools
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ObjectEditTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LightSamplingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/MergeModelsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SceneStatsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../MeshSystem/tests/ZmfTestWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Kernel/tests/ReportRecorder.cpp
  LIBS world_tools)
