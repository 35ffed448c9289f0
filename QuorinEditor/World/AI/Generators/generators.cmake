# AI generators: the World's AI generation manager (brush obstacle data, link tests, link commands
# with their undo records, the waypoint network builder) and the waypoint point placement (area
# obstacles, the potential field over its quadtrees, the area-fill and path generators), the vision
# levels and ray helpers, door and fire points, and the smart generator that makes waypoints of them.
add_library(ai_generators STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AIGenerationManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AILinkCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AINetworks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AreaObstacles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoverPlaceGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DoorFirePoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirePointDirections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FreeBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeneratorRandom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GroundProbes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelStats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PointGenerators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortalsAndDoors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PotentialField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmartGenerationUndo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SmartGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VisAreaFloors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VisionLevel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaypointCreation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaypointPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaypointTransform.cpp
)
# New waypoints of the transform are undone as script-made objects are.
target_link_libraries(ai_generators PUBLIC ai_objects brushes vegetation world_tools world_script)

set(ZINT_AI_FIXTURE
  ${CMAKE_CURRENT_LIST_DIR}/tests/AILevelFixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../../Kernel/tests/ReportRecorder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../../MeshSystem/tests/ZmfTestWriter.cpp)
zint_add_tests(ai_linktest_tests LABEL ai.linktest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LinkTestTests.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/GroundProbeTests.cpp
    ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_networks_tests LABEL ai.networks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/LinkCommandTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/NetworkTests.cpp
    ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_obstacles_tests LABEL ai.obstacles
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/MappedQuadTreeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/AreaObstaclesTests.cpp
    ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_fill_tests LABEL ai.fill
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/PotentialFieldTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PointGeneratorTests.cpp
    ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_vision_tests LABEL ai.vision
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/VisionLevelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DoorFirePointTests.cpp
    ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_smartgen_tests LABEL ai.smartgen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SmartGeneratorTests.cpp ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_cover_tests LABEL ai.cover
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CoverPlaceTests.cpp ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
zint_add_tests(ai_tools_tests LABEL ai.tools
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/FirePointDirectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/FreeBoxTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LevelStatsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PlacementTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PortalDoorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TransformTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/VisAreaFloorTests.cpp
    ${ZINT_AI_FIXTURE}
  LIBS ai_generators)
