#include "Editing/TransformManager.h"
#include "gtest/gtest.h"
TEST(TransformManager, Builds) { Zint::TransformManager m; }
