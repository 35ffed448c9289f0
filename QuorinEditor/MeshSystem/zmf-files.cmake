# The model file reader, model resources and instances, lightmap info and the console copies:
# joined to the models library and its test executable.
target_sources(models PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleConvert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightmapInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmfReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmfModelRef.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZmfModelContext.cpp
)
if(TARGET models_tests)
  target_sources(models_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/tests/ZmfTestWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ConsoleConvert_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LightmapInfo_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ZmfReader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ZmfModelRef_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ZmfModelContext_test.cpp
  )
  # The message recorder of the Kernel's tests, unless the test executable has it already.
  get_target_property(ZMF_MODELS_TEST_SOURCES models_tests SOURCES)
  if(NOT ZMF_MODELS_TEST_SOURCES MATCHES "ReportRecorder\\.cpp")
    target_sources(models_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../Kernel/tests/ReportRecorder.cpp)
  endif()
endif()
