// Live video and a still capture replace the measurements; with unsaved
// measurements they ask first, and a cancelled question starts nothing.
#include "LiveFixture.h"

#include "platform/CommandIds.h"
#include "measure/UnsavedMeasurements.h"

TEST_F(LiveFixture, LiveAndCaptureAskBeforeDroppingUnsavedMeasurements)
{
    ASSERT_TRUE(Start(1001));
    ASSERT_EQ(Live().liveState, LIVE_IDLE);
    // Both commands must ask the same question and obey the answer in the same way.
    for (int command : {ID_CAMERA_LIVE, ID_CAMERA_CAPTURE}) {
        SCOPED_TRACE(command);
        // The expected 1 shows that the list was empty, so each round begins with exactly one
        // unsaved measurement.
        ASSERT_EQ(app->document.measure.Add(ComputeLine, {5, 5}, {40, 30}), 1);
        (*prompter)->messages.clear();

        (*prompter)->answers.enqueue(PA_CANCEL);
        View().Dispatch(command);
        ASSERT_EQ((*prompter)->messages.size(), 1);
        EXPECT_EQ((*prompter)->messages[0].text, DiscardMeasurementsQuestion());
        EXPECT_EQ(Live().liveState, LIVE_IDLE);
        EXPECT_EQ(CameraAs<CNETCamControl>(*app).Library().IsStarted(0), 0) << "no stream started";
        // Cancelling must also keep the measurement, not merely leave the camera stopped.
        EXPECT_EQ(app->document.measure.count, 1);

        (*prompter)->answers.enqueue(PA_OK);
        View().Dispatch(command);
        // Live display is running now and a still merely requested, so the check common to both is
        // that the state is no longer idle.
        EXPECT_NE(Live().liveState, LIVE_IDLE);
        EXPECT_EQ(app->document.measure.count, 0);
        // A still ends by itself through its stop message; live display has to be stopped before
        // the next round.
        if (command == ID_CAMERA_LIVE)
            View().Dispatch(ID_CAMERA_STOP);
        ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    }
    // Nothing unsaved: live starts without a word.
    (*prompter)->messages.clear();
    View().Dispatch(ID_CAMERA_LIVE);
    EXPECT_EQ(Live().liveState, LIVE_RUNNING);
    EXPECT_TRUE((*prompter)->messages.isEmpty());
    View().Dispatch(ID_CAMERA_STOP);
}
