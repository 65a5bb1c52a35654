#pragma once
// The V4L2 capture-device double (v4l2double/) for tests: starts it with the
// nodes asked for, mounted in a temporary folder that QLX_V4L2_DIR names for
// the test's life, changes its faults while it runs, tells what it served
// last and converts that with libv4lconvert as libv4l2 would. Unmounts at the
// end, also when the test fails.
//
//   V4l2Double dbl;
//   if (!dbl.Start({"formats=YUYV;sizes=640x480", "kind=meta"})) GTEST_SKIP() << dbl.Why();
//
// A node is a spec of the double ("formats=MJPG;io=read;card=Scope"); see
// v4l2double/v4l2double.cpp for the keys. Nodes are video0, video1, ... in order.
#include "common/CScopedEnv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

struct V4l2ServedFrame {
    std::vector<uint8_t> bytes;  // as the device sent them
    uint32_t sequence = 0;
    std::string format;          // fourcc: "YUYV", "MJPG", "RGB3", "GREY"
    int width = 0, height = 0, bytesPerLine = 0;
};

class V4l2Double {
public:
    V4l2Double() = default;
    ~V4l2Double() { Stop(); }
    V4l2Double(const V4l2Double&) = delete;
    V4l2Double& operator=(const V4l2Double&) = delete;

    // False, with the reason in Why(), where FUSE cannot mount here.
    bool Start(const std::vector<std::string>& nodes);
    const std::string& Why() const { return why; }
    void Stop();

    std::string Dir() const;                 // what QLX_V4L2_DIR names
    std::string NodePath(int node) const;    // Dir()/videoN

    // One command of the double for a node: "unplug", "plug", "busy on",
    // "eio on", "frames off", "short 3", "short on", "freeze", "thaw", "fps 60".
    bool Command(int node, const std::string& command);

    V4l2ServedFrame Served(int node) const;
    // The double's counters: "opens", "served", "streaming"; "control KEY"
    // gives a control's value.
    long Stat(int node, const std::string& key) const;

    // libv4lconvert's BGR24 conversion of a served frame (rows of width * 3
    // bytes); empty when it cannot convert.
    std::vector<uint8_t> ToBgr(int node, const V4l2ServedFrame& frame) const;

    // Waits (on the condition, with a generous limit) until the node has
    // served a frame with a sequence after the one given.
    bool WaitServedAfter(int node, uint32_t sequence, int limitMs = 20000) const;

private:
    std::string ReadFile(const std::string& path) const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CScopedEnv> env;
    pid_t pid = -1;
    bool mounted = false;
    std::string why;
};

// A fixture with a double; SetUp starts nothing (each test asks for its nodes).
class V4l2DoubleFixture : public ::testing::Test {
protected:
    void TearDown() override { device.Stop(); }
    V4l2Double device;
};

#define QLX_START_V4L2_DOUBLE(dbl, ...)                 \
    do {                                                \
        if (!(dbl).Start(__VA_ARGS__))                  \
            GTEST_SKIP() << (dbl).Why();                \
    } while (0)
