# The face tools, the texture list and texture painting, and the texture-coordinate generation.
list(APPEND TERRAIN_TOOL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/FaceEditUndo.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TesselateCollapse.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TextureList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TexCoordGeneration.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TexturePaint.cpp
)
list(APPEND TERRAIN_TOOL_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/FaceToolTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TextureListTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TexCoordGenerationTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/TexturePaintTests.cpp
)
