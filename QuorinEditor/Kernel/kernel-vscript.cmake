# VScript files, console variables and commands, and the game data writer core (it writes VScript trees).
list(APPEND KERNEL_SOURCES
  Kernel/VScriptFormat.cpp
  Kernel/VScript.cpp
  Kernel/VScriptSave.cpp
  Kernel/Script.cpp
  Kernel/BufferedExporter.cpp
  Kernel/VariableScript.cpp
  Kernel/ConVar.cpp
  Kernel/SeededRandom.cpp
  Kernel/ConVarTable.cpp
  Kernel/ConVarRegistry.cpp
  Kernel/ConCommand.cpp
)
list(APPEND KERNEL_TEST_SOURCES
  Kernel/tests/VScript_test.cpp
  Kernel/tests/ConVar_test.cpp
  Kernel/tests/ConCommand_test.cpp
)
