#include "collector/run_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orlix {
namespace {

// An engine that reports progress and then waits for cancel or release.
struct WaitingEngine {
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  int operator()(VOrlixParms& parms) {
    ++calls;
    parms.percentDone.store(40);
    parms.axisMax.store(200);
    setStatusText(parms, "Cataloging item [1 of 2]");
    while (!release.load() && parms.cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (parms.cancel.load() == 0) parms.imagesFound.store(2);
    return 2;
  }
};

TEST(RunControllerTest, RunFinishesAndIsJoinedByItsOwner) {
  VOrlixParms parms;
  WaitingEngine engine;
  std::atomic<int> wakeups{0};
  RunController run(parms, std::ref(engine), [&] { ++wakeups; });
  ProgressWatch watch(parms);
  std::string error;
  ASSERT_TRUE(run.start(error));
  EXPECT_EQ(run.state(), RunState::kRunning);
  EXPECT_TRUE(run.busy());
  // A second start while the first is not joined is refused.
  EXPECT_FALSE(run.start(error));
  EXPECT_FALSE(error.empty());
  while (watch.status() != "Cataloging item [1 of 2]") {
    watch.poll();
    std::this_thread::yield();
  }
  EXPECT_EQ(watch.percent(), 40);
  EXPECT_EQ(watch.axisValue(), 200);
  const ProgressWatch::Changes none = watch.poll();
  EXPECT_FALSE(none.percent || none.axis || none.status || none.previews);
  EXPECT_FALSE(run.reapIfDone());
  engine.release.store(true);
  while (!run.reapIfDone()) std::this_thread::yield();
  EXPECT_EQ(run.state(), RunState::kFinished);
  EXPECT_FALSE(run.busy());
  EXPECT_FALSE(run.collecting());
  EXPECT_EQ(run.lastResult(), 2);
  EXPECT_EQ(wakeups.load(), 1);
  EXPECT_EQ(parms.imagesFound.load(), 2);
}

// Stop right after Start, before the engine may even have begun: the run
// ends stopped and the thread is joined.
TEST(RunControllerTest, StopBeforeTheEngineRunsAndWhileItRuns) {
  VOrlixParms parms;
  WaitingEngine engine;
  RunController run(parms, std::ref(engine));
  std::string error;
  ASSERT_TRUE(run.start(error));
  run.stop();
  EXPECT_EQ(run.state(), RunState::kStopped);
  EXPECT_FALSE(run.busy());
  EXPECT_EQ(parms.cancel.load(), 1);
  EXPECT_EQ(parms.imagesFound.load(), 0);
  EXPECT_FALSE(run.reapIfDone());

  // Stop with nothing running only marks the state.
  RunController idle(parms, std::ref(engine));
  idle.stop();
  EXPECT_EQ(idle.state(), RunState::kStopped);
}

// Destroying the controller during a run stops and joins it (no joinable
// thread is ever destroyed).
TEST(RunControllerTest, DestructionDuringARunStopsIt) {
  VOrlixParms parms;
  WaitingEngine engine;
  {
    RunController run(parms, std::ref(engine));
    std::string error;
    ASSERT_TRUE(run.start(error));
  }
  EXPECT_EQ(parms.cancel.load(), 1);
  EXPECT_EQ(engine.calls.load(), 1);
}

TEST(RunControllerTest, AxisLabelsAndPreviewChanges) {
  const AxisLabels labels = axisLabels(1000);
  EXPECT_EQ(labels.text[0], "0");
  EXPECT_EQ(labels.text[1], "250");
  EXPECT_EQ(labels.text[2], "500");
  EXPECT_EQ(labels.text[3], "750");
  EXPECT_EQ(labels.text[4], "1000");
  EXPECT_EQ(axisLabels(7).text[3], "5");

  VOrlixParms parms;
  parms.options.limit = 500;
  ProgressWatch watch(parms);
  ProgressWatch::Changes changes = watch.poll();
  EXPECT_TRUE(changes.axis);
  EXPECT_EQ(watch.axisValue(), 500);  // the limit while axisMax is 0
  {
    // No limit, and no count yet (an append that finds nothing new never
    // has one): the scale ends at 0, not at the limit's -1.
    VOrlixParms unlimited;
    unlimited.options.limit = -1;
    ProgressWatch unlimitedWatch(unlimited);
    EXPECT_TRUE(unlimitedWatch.poll().axis);
    EXPECT_EQ(unlimitedWatch.axisValue(), 0);
    EXPECT_EQ(axisLabels(unlimitedWatch.axisValue()).text[4], "0");
  }
  EXPECT_FALSE(changes.previews);
  parms.showPreviews = 1;
  parms.progress.allocate();
  parms.progress.setSlotDirty(2, 1);
  EXPECT_TRUE(watch.poll().previews);
}

}  // namespace
}  // namespace orlix
