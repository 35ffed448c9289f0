# Placed lights: the light base, point lights, projectors, environment samples and their cube maps, and
# the light pages' rows. Included from World/Objects (CMAKE_CURRENT_SOURCE_DIR is that folder).
# The Debian package's pkg-config file names a wrong include folder: the library and header are found directly.
find_library(SQUISH_LIBRARY squish REQUIRED)
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)

set(LIGHTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/Lights)
target_sources(placed_objects PRIVATE
  ${LIGHTS_DIR}/LightObject.cpp
  ${LIGHTS_DIR}/PointLightObject.cpp
  ${LIGHTS_DIR}/ProjectorLightObject.cpp
  ${LIGHTS_DIR}/EnvCubeMap.cpp
  ${LIGHTS_DIR}/EnvSampleObject.cpp
  ${LIGHTS_DIR}/LightProperties.cpp
  ${LIGHTS_DIR}/EnvWorldCapture.cpp
)
target_include_directories(placed_objects PRIVATE ${SQUISH_INCLUDE_DIR})
target_link_libraries(placed_objects PRIVATE ${SQUISH_LIBRARY} world_render)

zint_add_tests(placed_lights_tests LABEL placed_objects
  SOURCES
    ${LIGHTS_DIR}/tests/LightRecordTests.cpp
    ${LIGHTS_DIR}/tests/LightPropertyTests.cpp
    ${LIGHTS_DIR}/tests/ProjectorLightTests.cpp
    ${LIGHTS_DIR}/tests/EnvSampleTests.cpp
    ${LIGHTS_DIR}/tests/EnvCaptureTests.cpp
    ${LIGHTS_DIR}/tests/LitLightsTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../Kernel/tests/ReportRecorder.cpp
    ${ZINT_ROOT}/samples/generator/SampleLevel.cpp
  LIBS placed_objects ai_objects ai_generators world_render terrain brushes sample_game ${SQUISH_LIBRARY})
if(TARGET placed_lights_tests)
  target_include_directories(placed_lights_tests PRIVATE ${SQUISH_INCLUDE_DIR} ${ZINT_ROOT}/samples/generator)
endif()
