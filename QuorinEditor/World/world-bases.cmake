# Included by this folder's CMakeLists.txt after the world and world_tests targets exist.
target_sources(world PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/LevelRecords.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LightmapDesc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActionList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ImportInterface.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LegacyImport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DrawObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DrawConstants.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AreaObject.cpp
)
target_link_libraries(world PUBLIC models)

if(TARGET world_tests)
  target_sources(world_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LevelRecordTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ActionListTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LegacyImportTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/DrawObjectTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/AreaObjectTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../MeshSystem/tests/ZmfTestWriter.cpp
  )
endif()
