# Line parser, FX preprocessor and FX statement parser (paths relative to QuorinEditor/).
list(APPEND KERNEL_SOURCES
  Kernel/LineParser.cpp
)
list(APPEND KERNEL_TEST_SOURCES
  Kernel/tests/LineParser_test.cpp
)
