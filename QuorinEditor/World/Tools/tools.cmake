# Level tools: deleting and cloning objects, light sampling and the outdoor vision map, merging model
# materials, scene statistics.
add_library(world_tools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ObjectEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MergeModels.cpp
)
# The light sampling reads the terrain's vertices and the placed lights (targets bound at generation).
target_link_libraries(world_tools PUBLIC world terrain placed_objects)

zint_add_tests(world_tools_tests LABEL world_tools
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ObjectEditTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LightSamplingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/MergeModelsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../Kernel/tests/ReportRecorder.cpp
  LIBS world_tools)
