# The vertex brushes: shared brush machinery, heights with the refresh of normals and leaves, vertex
# colours, displacement from a picture, texture-coordinate relax.
list(APPEND TERRAIN_TOOL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainBrush.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainNormals.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainHeightTool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainPicture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainColorTool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainDisplace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerrainRelax.cpp
)
list(APPEND TERRAIN_TOOL_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TerrainBrushTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TerrainHeightToolTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TerrainPaintTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TerrainNormalsTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TerrainBrushUndoTests.cpp
)
