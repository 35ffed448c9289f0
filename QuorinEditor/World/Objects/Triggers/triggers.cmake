# Triggers: the trigger object, its export with the shared command table and the "Trigger" script
# library.
target_sources(placed_objects PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/Triggers/TriggerObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Triggers/TriggerExport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Triggers/TriggerScript.cpp
)

zint_add_tests(placed_trigger_tests LABEL placed_objects
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Triggers/tests/TriggerObjectTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Triggers/tests/TriggerExportTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/../../Kernel/tests/ReportRecorder.cpp
  LIBS placed_objects)
