# VScript files, console variables and commands.
list(APPEND KERNEL_SOURCES
  Kernel/VScriptFormat.cpp
  Kernel/VScriptPaths.cpp
  Kernel/VScript.cpp
  Kernel/VScriptSave.cpp
  Kernel/Script.cpp
)
list(APPEND KERNEL_TEST_SOURCES
  Kernel/tests/VScript_test.cpp
)
