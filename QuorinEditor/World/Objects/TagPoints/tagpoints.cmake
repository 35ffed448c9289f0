# Tag points: the kind registry, the plain tag point and the property-row model the placed kinds share.
target_sources(placed_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/TagPoints/PropertyRows.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TagPoints/TagPointObject.cpp
)

zint_add_tests(placed_tagpoints_tests LABEL placed_objects
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/TagPoints/tests/TagPointTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../Kernel/tests/ReportRecorder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../MeshSystem/tests/ZmfTestWriter.cpp
  LIBS placed_objects)
