// The program that owns the test programs' precompiled header; it has no tests of its own.
#include <gtest/gtest.h>
