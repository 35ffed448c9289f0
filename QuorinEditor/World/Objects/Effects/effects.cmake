# Effect objects (the base, particle systems, flares, explosions) and the helper tag point kinds.
target_sources(placed_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/EffectObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/ResourceNames.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/FlareObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/ParticleObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/ExplosionObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/HelperObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/GeomHelperObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Effects/EffectKinds.cpp
)

zint_add_tests(placed_effects_tests LABEL placed_objects
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Effects/tests/EffectObjectTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Effects/tests/FlareParticleTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Effects/tests/ExplosionTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Effects/tests/HelperTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../Kernel/tests/ReportRecorder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../MeshSystem/tests/ZmfTestWriter.cpp
  LIBS placed_objects)
