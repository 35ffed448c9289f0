# Included by this folder's CMakeLists.txt: the level project, object set and layer files, the sky and
# ocean settings they carry, and their tests.
target_sources(world PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/SkySettings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/OceanParams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WorldChunks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WorldProject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ObjectSetFiles.cpp
)
target_link_libraries(world PUBLIC platform_win32)

if(TARGET world_tests)
  target_sources(world_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LevelFileTests.cpp
  )
endif()
