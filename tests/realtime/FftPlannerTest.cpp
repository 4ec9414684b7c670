// The FFT library's planner is shared with every other library of the host's process that uses it:
// it must be made thread-safe before this code makes its first plan.

#include "realtime/AudioThreadMonitor.h"

#include "engine/Dereverberation.h"
#include "engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

TEST (FftPlanner, IsMadeThreadSafeBeforeTheFirstPlan)
{
    velmo::audio::Dereverberation engine;
    velmo::test::prepare (engine, 2, 48000.0);

    EXPECT_GT (velmo::test::AudioThreadMonitor::getTotalPlans(), 0);
    EXPECT_TRUE (velmo::test::AudioThreadMonitor::plannerMadeThreadSafeBeforeFirstPlan());
}
