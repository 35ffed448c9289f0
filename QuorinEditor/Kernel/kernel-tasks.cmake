# Long tasks: their progress (stop, pause, low priority, the factory of the progress window) and their
# own worker threads; the oneTBB arena on those threads is a header for targets that link oneTBB.
list(APPEND KERNEL_SOURCES
  Kernel/TaskProgress.cpp
  Kernel/TaskWorkers.cpp
)
list(APPEND KERNEL_TEST_SOURCES
  Kernel/tests/TaskProgressTest.cpp
)
find_package(TBB QUIET)
if(TBB_FOUND)
  list(APPEND KERNEL_TEST_SOURCES Kernel/tests/TaskArenaTest.cpp)
  list(APPEND KERNEL_TEST_LIBS TBB::tbb)
endif()
