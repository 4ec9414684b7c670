/*
 * Checks the shared empty signal and the row stride of a small signal.
 */
#include "framework/Signals.h"

#include <gtest/gtest.h>

using velmo::audio::Signal32;

TEST (Signals, EmptySignalHasNoBuffer)
{
    EXPECT_TRUE (Signal32::empty.isEmpty());
    EXPECT_EQ (Signal32 (2, 5).getStride(), 16);
}
