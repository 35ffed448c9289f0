# Sound objects: the emitter, the sound presets, its store and export records, its properties and
# the file rows' browse routines (shared with the triggers).
target_sources(placed_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/Sound/SoundPresets.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Sound/SoundObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Sound/SoundStore.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Sound/SoundProps.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Sound/BrowseFiles.cpp
)

zint_add_tests(placed_sound_tests LABEL placed_objects
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Sound/tests/SoundObjectTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Sound/tests/SoundRecordTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../Kernel/tests/ReportRecorder.cpp
  LIBS placed_objects)
