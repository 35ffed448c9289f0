# Kernel base: strings, containers, math, reporting and the log, path aliases, FourCC, chunks, timer.
list(APPEND KERNEL_SOURCES
  Kernel/Report.cpp
  Kernel/OutputDevice.cpp
  Kernel/String.cpp
  Kernel/TextHelpers.cpp
  Kernel/FourCC.cpp
  Kernel/PathAlias.cpp
  Kernel/DataChunk.cpp
  Kernel/DataChunkStream.cpp
  Kernel/Timer.cpp
  Kernel/ReadChecks.cpp
  math/Matrix.cpp
  math/Quaternion.cpp
  math/Box3.cpp
  math/OBB.cpp
  math/Color.cpp
  math/Vector3.cpp
)
list(APPEND KERNEL_TEST_SOURCES
  Kernel/tests/ReportRecorder.cpp
  Kernel/tests/StringTest.cpp
  Kernel/tests/ArrayTest.cpp
  Kernel/tests/ContainerTest.cpp
  Kernel/tests/ReportTest.cpp
  Kernel/tests/PathAliasTest.cpp
  Kernel/tests/DataChunkTest.cpp
  Kernel/tests/MathTest.cpp
  Kernel/tests/ReadChecksTest.cpp
)
