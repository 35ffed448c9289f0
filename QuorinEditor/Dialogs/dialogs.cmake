# The editor script window, its bind manager and bind slots, the function list and the progress window
# of long tasks, in the shell's library; their tests beside them.
target_sources(editor_app PRIVATE Dialogs/EditorScripts.cpp Dialogs/ScriptDialogs.cpp Dialogs/LightmapRenderProgressDlg.cpp
  Dialogs/MaterialDialogs.cpp Dialogs/LightmapsCompressDlg.cpp)
# The lightmap compiler's dialogs: the compiler dialog with its pages (the ambient cube page is the
# command panel's), the lightmap properties, and a brush's "Lightmaps" page that opens them.
target_sources(editor_app PRIVATE Dialogs/LightmapDialogTemplates.cpp Dialogs/LightmapDialogControls.cpp
  Dialogs/LightmapProperties.cpp Dialogs/LightmapRenderDlg.cpp Dialogs/LightmapRollouts.cpp
  Panels/AmbientCubeBrushRollout.cpp Panels/BrushLightmapRollout.cpp)
# The small dialogs of the document's commands, the pages of the Display and Layers tabs and the Terrain
# tab's level-wide pages, with their templates.
target_sources(editor_app PRIVATE Dialogs/EditorDialogTemplates.cpp Dialogs/CustomParamDialogs.cpp Dialogs/CopyColorsDlg.cpp
  Dialogs/LayerPropDlg.cpp Dialogs/ManageCameraDlg.cpp Dialogs/SoundSelectDialog.cpp Panels/HideByCategory.cpp
  Panels/LayersTabRollout.cpp Panels/FreezeHideRollouts.cpp Panels/RenderPropRollout.cpp
  Panels/QuadTreeRollout.cpp Panels/EnvironmentRollouts.cpp Panels/ExplosionObjectRollout.cpp
  Panels/PaintCreateRollouts.cpp)
# The AI tools: the waypoint network test, the zone manager, the generator front ends, the special selects.
target_sources(editor_app PRIVATE Dialogs/AIToolTemplates.cpp Dialogs/WayPointTestDlg.cpp
  Dialogs/ZoneManagerDlg.cpp Dialogs/LinksGeneratorDlg.cpp Dialogs/WayPointsGeneratorDlg.cpp
  Dialogs/WPAreaGeneratorRollout.cpp Dialogs/SelectBrushesDlg.cpp
  Dialogs/SelectWayPointsDlg.cpp Dialogs/SelectActorsDlg.cpp Dialogs/SelectAIParamsDlg.cpp
  Dialogs/TemplateParamChoosers.cpp)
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

# The six checks of the waypoint network test, compiled once as an object library whose objects join
# editor_app; its benchmark links it alone.
add_library(waypoint_network_test OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/WayPointNetworkTest.cpp)
target_include_directories(waypoint_network_test PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(waypoint_network_test PUBLIC ai_generators)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:waypoint_network_test>)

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

# The waypoint network test, the links dialog and the waypoint selector on small levels of the AI
# generators' fixture; the actor, anchor type and AI job selectors on a level of their own.
zint_add_tests(wptest_tests LABEL dlg.wptest SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/WayPointNetworkTestTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/AIGeneratorDialogsTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/AISelectDialogsTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/World/AI/Generators/tests/AILevelFixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Kernel/tests/ReportRecorder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MeshSystem/tests/ZmfTestWriter.cpp
  LIBS editor_app platform_ui_testing)
# The zone manager dialog over a zones file of the test's own.
zint_add_tests(zones_dlg_tests LABEL dlg.zones SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/ZoneManagerDlgTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Kernel/tests/ReportRecorder.cpp
  LIBS editor_app platform_ui_testing)

# The lightmap compiler's dialogs and pages, worked through the document's commands.
zint_add_tests(lightmap_dialogs_tests LABEL lm.dialogs SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/LightmapDialogsTests.cpp
  ${ZINT_ROOT}/samples/generator/SampleLevel.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MeshSystem/tests/ZmfTestWriter.cpp
  LIBS editor_app sample_game platform_ui_testing)
if(TARGET lightmap_dialogs_tests)
  target_include_directories(lightmap_dialogs_tests PRIVATE ${ZINT_ROOT}/tests/startup ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests)
endif()
# The command panel's level pages (Display, Layers and the Terrain tab's environment pages) in the shell.
zint_add_tests(level_pages_tests LABEL panel.level SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Panels/tests/LevelPagesTests.cpp
  ${ZINT_ROOT}/samples/generator/SampleLevel.cpp ${CMAKE_CURRENT_SOURCE_DIR}/MeshSystem/tests/ZmfTestWriter.cpp
  LIBS editor_app sample_game platform_ui_testing)
if(TARGET level_pages_tests)
  target_include_directories(level_pages_tests PRIVATE ${ZINT_ROOT}/tests/startup ${CMAKE_CURRENT_SOURCE_DIR}/Shell/Commands/tests)
endif()
# The actor and AI job dialogs: the cascade job manager; the action list dialog; the equipment pack
# editor; the animation utility.
target_sources(editor_app PRIVATE Dialogs/AIJobs/AIJobTemplates.cpp Dialogs/AIJobs/ExportIdleDialog.cpp
  Dialogs/EditActionDialog.cpp Dialogs/EditEquipmentPack.cpp Dialogs/AnimationUtilDialog.cpp)
zint_add_tests(ai_jobs_dlg_tests LABEL dlg.jobs SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/AIJobDialogsTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/JobParamsDlgTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/EditActionDialogTests.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Kernel/tests/ReportRecorder.cpp
  LIBS editor_app platform_ui_testing)
# The animation utility over the sample game's actor templates.
zint_add_tests(anim_util_dlg_tests LABEL dlg.animutil SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/AnimationUtilDialogTests.cpp
  LIBS editor_app sample_game platform_ui_testing)
# The equipment pack editor over a small template library.
zint_add_tests(equip_pack_dlg_tests LABEL dlg.actions SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs/tests/EquipmentPackDialogTests.cpp
  LIBS editor_app platform_ui_testing)
