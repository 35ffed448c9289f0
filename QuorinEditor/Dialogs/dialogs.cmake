# The editor script window, its bind manager and bind slots, and the function list, in the shell's
# library; their tests beside them.
target_sources(editor_app PRIVATE Dialogs/EditorScripts.cpp Dialogs/ScriptDialogs.cpp)
zint_add_tests(dialogs_tests LABEL dialogs SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/EditorScriptTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/ScriptDialogTests.cpp
  LIBS editor_app platform_ui_testing)
