# The editing tools: viewport controllers, the transform manager, gizmos, the transform type-in,
# copy-transforms and shape creation. Included by QuorinEditor/CMakeLists.txt: the files are compiled
# once, as an object library, and their objects join editor_app; the tests link the objects alone.
set(ZINT_EDITING_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(editing_core OBJECT
  ${ZINT_EDITING_DIR}/ViewControl.cpp
  ${ZINT_EDITING_DIR}/TransformManager.cpp
  ${ZINT_EDITING_DIR}/TransformGizmos.cpp
  ${ZINT_EDITING_DIR}/ViewportControllers.cpp
  ${ZINT_EDITING_DIR}/CopyTransformsUtil.cpp
  ${ZINT_EDITING_DIR}/ShapeCreateControl.cpp
  ${ZINT_EDITING_DIR}/TransformTypeIn.cpp
  ${ZINT_EDITING_DIR}/TransformTypeInWindow.cpp
  ${ZINT_EDITING_DIR}/FreezeHideTools.cpp
  ${ZINT_EDITING_DIR}/PaintControls.cpp
  ${ZINT_EDITING_DIR}/VertexAlignControl.cpp
  ${ZINT_EDITING_DIR}/AreaVertexEdit.cpp
  ${ZINT_EDITING_DIR}/TerrainToolControl.cpp
  ${ZINT_EDITING_DIR}/TerrainFaceControl.cpp
  ${ZINT_EDITING_DIR}/TerrainBrushControl.cpp
)
target_include_directories(editing_core PUBLIC ${ZINT_EDITING_DIR}/..)
target_link_libraries(editing_core PUBLIC kernel world world_script ai_objects platform_ui render)
# The terrain face control runs the terrain tools.
target_link_libraries(editing_core PUBLIC terrain_tools)
target_sources(editor_app PRIVATE $<TARGET_OBJECTS:editing_core>)
target_link_libraries(editor_app PUBLIC terrain_tools)
target_link_libraries(editor_app PUBLIC kernel world platform_ui render)

zint_add_tests(editing_tests LABEL editing
  SOURCES
    ${ZINT_EDITING_DIR}/tests/TransformManagerTests.cpp
    ${ZINT_EDITING_DIR}/tests/ControllerTests.cpp
    ${ZINT_EDITING_DIR}/tests/ToolTests.cpp
    ${ZINT_EDITING_DIR}/tests/GizmoTests.cpp
    ${ZINT_EDITING_DIR}/tests/TypeInTests.cpp
    ${ZINT_EDITING_DIR}/tests/TypeInWindowTests.cpp
    ${ZINT_EDITING_DIR}/tests/SessionTests.cpp
    ${ZINT_EDITING_DIR}/tests/FreezeHideTests.cpp
    ${ZINT_EDITING_DIR}/tests/PaintAlignTests.cpp
    ${ZINT_EDITING_DIR}/tests/AreaVertexTests.cpp
    ${ZINT_EDITING_DIR}/tests/TerrainFaceControlTests.cpp
    ${ZINT_EDITING_DIR}/tests/TerrainBrushControlTests.cpp
    ${ZINT_EDITING_DIR}/../Kernel/tests/ReportRecorder.cpp
  LIBS editing_core)
