# The editor shell: start-up, view, frame and bars, console, document and dialogs, in the library
# editor_app (the start-up tests and the editing tools use it); the program adds main on top.
add_library(editor_app STATIC
  Shell/BitmapStatic.cpp Shell/ConsoleBar.cpp Shell/EditorApp.cpp Shell/EditorCommands.cpp Shell/EditorConsole.cpp Shell/EditorEffects.cpp
  Shell/EditorPaths.cpp Shell/EditorPropertiesDlg.cpp Shell/EditorResources.cpp Shell/EditorScriptServices.cpp Shell/EditorSound.cpp Shell/EditorView.cpp Shell/EditorWorldParts.cpp
  Shell/LayoutManager.cpp Shell/MainFrame.cpp Shell/QuorinDoc.cpp Shell/ShellDialogs.cpp)
target_include_directories(editor_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(editor_app PUBLIC kernel collision script platform_ui render render_ui models world
  terrain brushes placed_objects visibility_objects world_render audio effects game_export)
# The document's command table and its commands.
include(${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/commands.cmake OPTIONAL)
if(TARGET ai_objects)
  target_link_libraries(editor_app PUBLIC ai_objects)
endif()
