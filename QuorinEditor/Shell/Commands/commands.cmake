# The document's command table and its commands, in the shell's library; their tests beside them.
target_sources(editor_app PRIVATE
  Shell/Commands/AICommands.cpp Shell/Commands/BrushCustomCommands.cpp Shell/Commands/CommandTable.cpp Shell/Commands/CommandsCore.cpp Shell/Commands/DataFiles.cpp
  Shell/Commands/ExportCommands.cpp Shell/Commands/LightmapCommands.cpp Shell/Commands/LevelChecks.cpp Shell/Commands/LookupTable.cpp
  Shell/Commands/ObjectCommands.cpp Shell/Commands/SelectionCommands.cpp Shell/Commands/TransformCommands.cpp
  Shell/Commands/TypeInCommands.cpp Shell/Commands/ViewCommands.cpp
  Shell/Commands/TerrainToolCommands.cpp Shell/Commands/DialogCommands.cpp)
zint_add_tests(commands_tests LABEL commands SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/CommandTableTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/CommandBehaviourTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/DataFilesTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/LookupTableTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/EnvSampleCommandTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/MaterialEditorCommandTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/AreaPointEditDrawTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/TerrainExportCommandTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests/TerrainToolCommandTest.cpp
  ${ZINT_ROOT}/samples/generator/SampleLevel.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MeshSystem/tests/ZmfTestWriter.cpp
  LIBS editor_app sample_game platform_ui_testing)
if(TARGET commands_tests)
  target_include_directories(commands_tests PRIVATE ${ZINT_ROOT}/tests/startup)
endif()
