#pragma once
// The measuring modes of the image view (toolMode) and how many points each
// collects before it can commit.
constexpr int MAX_TOOL_POINTS = 30;

enum ToolMode {
    TOOL_NONE = 0,
    TOOL_LENGTH = 1,
    TOOL_ANGLE = 2,
    TOOL_INTERVAL = 3,
    TOOL_RECT = 4,
    TOOL_CIRCLE_CENTER = 5,
    TOOL_CIRCLE_2PT = 6,
    TOOL_CIRCLE_3PT = 7,
    TOOL_ELLIPSE = 8,
    TOOL_POLYGON = 9,
    TOOL_PERPENDICULAR = 10,
    // A new measuring tool goes here: the numbers are kept nowhere, and the
    // measuring tools run from TOOL_LENGTH up to TOOL_HIDDEN.
    TOOL_HIDDEN = 11,  // the measurements are not shown and no tool is active
};

constexpr bool IsMeasuringTool(int mode) { return mode >= TOOL_LENGTH && mode < TOOL_HIDDEN; }

// Labels show the item numbers or the results.
enum LabelMode { LABEL_NUMBERS = 0, LABEL_RESULTS = 1 };
