# The command panel: rollout pages and their list, the property page and an object's parameters page,
# the object-create page base, the objects tab, the tabs' pages and the host that lets the selected
# object add its pages. Compiled once as an object library whose
# objects join editor_app; the tests link the objects alone.
set(ZINT_PANELS_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(panels_core OBJECT
  ${ZINT_PANELS_DIR}/RolloutPanel.cpp
  ${ZINT_PANELS_DIR}/PropertyRollout.cpp
  ${ZINT_PANELS_DIR}/CommandPanelHost.cpp
  ${ZINT_PANELS_DIR}/PanelTemplates.cpp
  ${ZINT_PANELS_DIR}/ObjCreateRollout.cpp
  ${ZINT_PANELS_DIR}/ObjectsTab.cpp
  ${ZINT_PANELS_DIR}/CommandPanelTabs.cpp
)
target_include_directories(panels_core PUBLIC ${ZINT_PANELS_DIR}/..)
target_link_libraries(panels_core PUBLIC kernel world undo script platform_ui)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:panels_core>)

zint_add_tests(panels_tests LABEL panels
  SOURCES
    ${ZINT_PANELS_DIR}/tests/PanelTests.cpp
    ${ZINT_PANELS_DIR}/tests/ObjectsTabTests.cpp
    ${ZINT_PANELS_DIR}/tests/KindPagesTests.cpp
    ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
  LIBS panels_core ai_objects placed_objects visibility_objects platform_ui_testing)

# The command panel in the window (the toolkit's offscreen platform), against its golden image.
if(TARGET platform_ui_qt)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  zint_add_tests(panels_window_tests LABEL panels
    SOURCES
      ${ZINT_PANELS_DIR}/tests/PanelWindowTests.cpp
      ${ZINT_PANELS_DIR}/tests/AreaWindowTests.cpp
      ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
      ${ZINT_ROOT}/samples/generator/SampleLevel.cpp
    LIBS panels_core panels_areas editing_core select_objects_dlg placed_objects ai_objects ai_generators world_render terrain brushes
      sample_game platform_ui_qt platform_ui_testing Qt6::Widgets)
  if(TARGET panels_window_tests)
    target_include_directories(panels_window_tests PRIVATE ${ZINT_ROOT}/samples/generator)
  endif()
endif()

# The Terrain tab and its pages and dialogs: they drive the editing tools' terrain controls and use
# the shell's dialogs, so their objects join editor_app and their tests link the whole of it.
add_library(terrain_panels OBJECT
  ${ZINT_PANELS_DIR}/TerrainPanelTemplates.cpp
  ${ZINT_PANELS_DIR}/TerrainPanelUtil.cpp
  ${ZINT_PANELS_DIR}/TerrainTab.cpp
  ${ZINT_PANELS_DIR}/TerrainPaintMod.cpp
  ${ZINT_PANELS_DIR}/TerrainModifyVertexDlg.cpp
  ${ZINT_PANELS_DIR}/TerrainModifyDisplaceRollout.cpp
  ${ZINT_PANELS_DIR}/TerrainTextureRollout.cpp
  ${ZINT_PANELS_DIR}/TerrainPaintTexRollout.cpp
  ${ZINT_PANELS_DIR}/TerrainMaterialsDlg.cpp
  ${ZINT_PANELS_DIR}/TerrainGameRollout.cpp
  ${ZINT_PANELS_DIR}/TerrainEnvironRollout.cpp
  ${ZINT_PANELS_DIR}/TerrainPropRollouts.cpp
  ${ZINT_PANELS_DIR}/VegetationRollout.cpp
  ${ZINT_PANELS_DIR}/VegetationViewCtrl.cpp
  ${ZINT_PANELS_DIR}/VegetationPaintCtrl.cpp
)
target_include_directories(terrain_panels PUBLIC ${ZINT_PANELS_DIR}/..)
target_link_libraries(terrain_panels PUBLIC panels_core editing_core terrain_tools terrain_render vegetation render platform_ui)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:terrain_panels>)

# The material descriptions and the material editor window's rollouts: the window and its dialogs
# (Dialogs/MaterialDialogs.cpp) host them, so they join editor_app and their tests link the whole of it.
add_library(material_panels OBJECT
  ${ZINT_PANELS_DIR}/MaterialsDesc.cpp
  ${ZINT_PANELS_DIR}/MaterialTemplates.cpp
  ${ZINT_PANELS_DIR}/MatEditorRollouts.cpp
)
target_include_directories(material_panels PUBLIC ${ZINT_PANELS_DIR}/..)
target_link_libraries(material_panels PUBLIC terrain_panels models render platform_ui)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:material_panels>)

zint_add_tests(material_desc_tests LABEL mat.desc
  SOURCES
    ${ZINT_PANELS_DIR}/tests/MaterialsDescTests.cpp
    ${ZINT_PANELS_DIR}/../Dialogs/tests/MaterialDialogTests.cpp
    ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
  LIBS editor_app sample_game platform_ui_testing)

# The Terrain tab in the window (the toolkit's offscreen platform), against its golden image.
if(TARGET platform_ui_qt)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  zint_add_tests(terrain_panels_window_tests LABEL panels
    SOURCES
      ${ZINT_PANELS_DIR}/tests/TerrainTabWindowTests.cpp
      ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
      ${ZINT_ROOT}/samples/generator/SampleLevel.cpp
    LIBS editor_app sample_game platform_ui_qt platform_ui_testing Qt6::Widgets)
  if(TARGET terrain_panels_window_tests)
    target_include_directories(terrain_panels_window_tests PRIVATE ${ZINT_ROOT}/samples/generator)
  endif()
endif()

# The pages of the area kinds: poly shapes, area creation and editing, AI area triangles, the
# visibility-area, occluder and portal pages. They drive the editing tools and the object chooser,
# so they are an object library of their own beside the framework; their objects join editor_app.
add_library(panels_areas OBJECT
  ${ZINT_PANELS_DIR}/AreaPageTemplates.cpp
  ${ZINT_PANELS_DIR}/PagePick.cpp
  ${ZINT_PANELS_DIR}/PolyShapeRollouts.cpp
  ${ZINT_PANELS_DIR}/AreaRollouts.cpp
  ${ZINT_PANELS_DIR}/AreaTriangles.cpp
  ${ZINT_PANELS_DIR}/VisAreaRollouts.cpp
  ${ZINT_PANELS_DIR}/VisObjectRollouts.cpp
  ${ZINT_PANELS_DIR}/AreaPages.cpp
)
target_link_libraries(panels_areas PUBLIC panels_core editing_core select_objects_dlg visibility_objects ai_objects
  world_databases)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:panels_areas>)

zint_add_tests(panels_area_tests LABEL panels
  SOURCES
    ${ZINT_PANELS_DIR}/tests/AreaPagesTests.cpp
    ${ZINT_PANELS_DIR}/tests/AreaTrianglesTests.cpp
    ${ZINT_PANELS_DIR}/tests/VisPagesTests.cpp
    ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
  LIBS panels_areas panels_core editing_core select_objects_dlg platform_ui_testing)

# The placement pages: the prefab and template browsers, brush painting and a brush's parameter and
# custom-parameter pages, entity painting and parameters, the effect and light create pages. They use
# the shell's dialogs, so their objects join editor_app and their tests link the whole of it.
add_library(panels_place OBJECT
  ${ZINT_PANELS_DIR}/PlacePageTemplates.cpp
  ${ZINT_PANELS_DIR}/PlacedObjects.cpp
  ${ZINT_PANELS_DIR}/BrowseRollouts.cpp
  ${ZINT_PANELS_DIR}/BrushCreateRollout.cpp
  ${ZINT_PANELS_DIR}/BrushParamsRollout.cpp
  ${ZINT_PANELS_DIR}/BrushCustomProps.cpp
  ${ZINT_PANELS_DIR}/EntityRollouts.cpp
  ${ZINT_PANELS_DIR}/PlaceCreateRollouts.cpp
  ${ZINT_PANELS_DIR}/PlacePages.cpp
)
target_include_directories(panels_place PUBLIC ${ZINT_PANELS_DIR}/..)
target_link_libraries(panels_place PUBLIC panels_core editing_core brushes placed_objects world_databases render platform_ui)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:panels_place>)

zint_add_tests(panels_place_tests LABEL panel.place
  SOURCES
    ${ZINT_PANELS_DIR}/tests/PlacePagesTests.cpp
    ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
    ${ZINT_PANELS_DIR}/../MeshSystem/tests/ZmfTestWriter.cpp
  LIBS editor_app sample_game platform_ui_testing)

# The pages of the AI kinds: "Create AI" with the open zone's "Generation properties", the waypoint
# links page with its undo steps and tools, and the geometry helper's "Edit". They reach the AI
# generators through the World's generation manager; their objects join editor_app.
add_library(panels_ai OBJECT
  ${ZINT_PANELS_DIR}/AIPageTemplates.cpp
  ${ZINT_PANELS_DIR}/AICreateRollout.cpp
  ${ZINT_PANELS_DIR}/WayPointLinksRollout.cpp
  ${ZINT_PANELS_DIR}/WayPointLinkUndo.cpp
  ${ZINT_PANELS_DIR}/WayPointPageTools.cpp
  ${ZINT_PANELS_DIR}/GeomHelperRollout.cpp
  ${ZINT_PANELS_DIR}/AIPages.cpp
)
target_link_libraries(panels_ai PUBLIC panels_areas panels_core editing_core select_objects_dlg ai_objects placed_objects)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:panels_ai>)

zint_add_tests(panels_ai_tests LABEL panels
  SOURCES
    ${ZINT_PANELS_DIR}/tests/AICreatePageTests.cpp
    ${ZINT_PANELS_DIR}/tests/WayPointLinksPageTests.cpp
    ${ZINT_PANELS_DIR}/tests/GeomHelperPageTests.cpp
    ${ZINT_PANELS_DIR}/../Kernel/tests/ReportRecorder.cpp
    ${ZINT_PANELS_DIR}/../MeshSystem/tests/ZmfTestWriter.cpp
  LIBS panels_ai panels_areas panels_core editing_core select_objects_dlg platform_ui_testing)
