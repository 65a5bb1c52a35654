#pragma once
// Fault injection and device setup of the simulated camera, from the
// environment, read again at every ICubeSDK_Init and ICubeSDK_Open so that a
// test can change them between calls:
//   QLX_CAMSIM_DEVICES=N      cameras found by Init (default 1; read by Init only)
//   QLX_CAMSIM_FAIL=F:c[@n],.. function ICubeSDK_F returns c, after n good calls
//   QLX_CAMSIM_BAD_EVERY=N    every N-th streamed frame is broken
//   QLX_CAMSIM_MONO=1         a model without colour
//   QLX_CAMSIM_FPS=N          frames a second (default 30)
//   QLX_CAMSIM_STOP_JOINS=0   Stop gives up waiting for a callback after a
//                             quarter of a second (default 1: it waits without
//                             a time-out, as a vendor library that joins it does)
#include <map>
#include <mutex>
#include <optional>
#include <string>

struct CSimSetup {
    int devices = 1;
    int badEvery = 0;
    bool mono = false;
    int fps = 30;
    bool stopJoins = true;
};

class CSimFaults {
public:
    // Reads the environment; keeps the device count unless withDevices.
    void Read(bool withDevices);
    CSimSetup Setup() const;
    // The result the named function (without the ICubeSDK_ prefix) must
    // return now, or nothing when it runs normally. Counts the call.
    std::optional<int> Check(const char* function);

private:
    struct Rule {
        int code = 0;
        int skip = 0;   // calls that still succeed
        int calls = 0;
    };
    mutable std::mutex mutex;
    std::map<std::string, Rule> rules;
    CSimSetup setup;
};

CSimFaults& SimFaults();
