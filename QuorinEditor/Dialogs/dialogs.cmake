# The editor script window, its bind manager and bind slots, the function list and the progress window
# of long tasks, in the shell's library; their tests beside them.
target_sources(editor_app PRIVATE Dialogs/EditorScripts.cpp Dialogs/ScriptDialogs.cpp Dialogs/LightmapRenderProgressDlg.cpp
  Dialogs/MaterialDialogs.cpp Dialogs/LightmapsCompressDlg.cpp)
# The small dialogs of the document's commands and of the Display and Layers tabs, with their templates.
target_sources(editor_app PRIVATE Dialogs/EditorDialogTemplates.cpp Dialogs/CustomParamDialogs.cpp Dialogs/CopyColorsDlg.cpp
  Dialogs/LayerPropDlg.cpp Dialogs/ManageCameraDlg.cpp Dialogs/SoundSelectDialog.cpp Panels/HideByCategory.cpp
  Panels/LayersTabRollout.cpp)
zint_add_tests(dialogs_tests LABEL dialogs SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/EditorScriptTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/ScriptDialogTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/ProgressDialogTests.cpp
  LIBS editor_app platform_ui_testing)
# The progress window in the toolkit's window, where the toolkit is built.
if(TARGET platform_ui_qt AND TARGET platform_ui_testing)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  zint_add_tests(dialogs_qt_tests LABEL dialogs
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/ProgressDialogQtTests.cpp
    LIBS editor_app platform_ui_qt platform_ui_testing Qt6::Widgets)
endif()

# The object chooser, compiled once as an object library whose objects join editor_app; the command
# panel's pages use it, and its tests link it alone.
add_library(select_objects_dlg OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/SelectObjectsDlg.cpp)
target_include_directories(select_objects_dlg PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(select_objects_dlg PUBLIC kernel world platform_ui)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:select_objects_dlg>)
zint_add_tests(select_objects_tests LABEL dialogs SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/SelectObjectsDlgTests.cpp
  LIBS select_objects_dlg placed_objects platform_ui_testing)

# The small dialogs through the document's commands and the command panel's tabs.
zint_add_tests(dialogs_misc_tests LABEL dlg.misc SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/EditorDialogsTests.cpp
  ${ZINT_ROOT}/samples/generator/SampleLevel.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MeshSystem/tests/ZmfTestWriter.cpp
  LIBS editor_app sample_game platform_ui_testing)
if(TARGET dialogs_misc_tests)
  target_include_directories(dialogs_misc_tests PRIVATE ${ZINT_ROOT}/tests/startup ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests)
endif()
