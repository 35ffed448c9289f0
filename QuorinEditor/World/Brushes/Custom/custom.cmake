# The brush custom parameter kinds (included from World/Brushes/CMakeLists.txt).
target_sources(brushes PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/AmbientCubeDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/ClothParams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/CustomCommon.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/CustomDrawing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/CustomKinds.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/DoorParams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/LiftParams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/ScriptPhysParams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/SmallParams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Custom/SurfaceParams.cpp
)

zint_add_tests(brush_custom_tests LABEL brushes
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/RegistryTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/DoorTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/LiftTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/SurfaceTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/SmallKindTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/ScriptPhysTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/ClothTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Custom/tests/AmbientCubeTests.cpp
  LIBS brushes)
