# Line parser, FX preprocessor and FX statement parser (paths relative to QuorinEditor/).
list(APPEND KERNEL_SOURCES
  Kernel/LineParser.cpp
  Kernel/FXDefines.cpp
  Kernel/FXParserPreprocess.cpp
  Kernel/FXParserConditions.cpp
  Kernel/FXParserValues.cpp
  Kernel/FXParserStatements.cpp
)
list(APPEND KERNEL_TEST_SOURCES
  Kernel/tests/LineParser_test.cpp
  Kernel/tests/FXPreprocess_test.cpp
  Kernel/tests/FXStatements_test.cpp
)
