# Included by this folder's CMakeLists.txt: the message bus, the selection manager, the render view
# and the camera controller, with their tests.
target_sources(world PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/MessageBus.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SelectionManager.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RenderView.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CameraCtrl.cpp
)

if(TARGET world_tests)
  target_sources(world_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/MessageBusTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SelectionManagerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/RenderViewTests.cpp
  )
endif()
