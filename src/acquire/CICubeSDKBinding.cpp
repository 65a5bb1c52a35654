/*
 * Fills a table of function pointers from a shared library chosen by file name. Load resets the
 * object, opens the library, then looks up one symbol per slot, counting those found and noting
 * the first required name that is absent. Once Bound is true the required slots can be called
 * directly, while an optional slot has to be tested for null first.
 */
#include "acquire/CICubeSDKBinding.h"

#include <dlfcn.h>

#include <type_traits>

namespace {
struct Entry {
    const char* name;
    bool called;  // the program calls it; a library without it is unusable
};
}

bool CICubeSDKBinding::Load(const std::string& libraryName, std::string* missing)
{
    *this = CICubeSDKBinding();
    if (missing)
        missing->clear();
    // Never closed: the library's threads may still run code from it.
    void* handle = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // All slots are null and the count is 0 here; the empty *missing tells a failed load from a
    // library lacking a function.
    if (!handle)
        return false;

    bool complete = true;
    // The cast takes its type from the slot, as dlsym cannot check the signature of what it finds.
    auto bind = [&](auto& slot, const char* name, bool called) {
        using Fn = std::remove_reference_t<decltype(slot)>;
        slot = reinterpret_cast<Fn>(dlsym(handle, name));
        if (slot)
            ++found;
        else if (called && complete) {
            // Lookups go on after a miss, so the count covers the whole table. With Open and Close
            // both absent, *missing stays "ICubeSDK_Open".
            complete = false;
            if (missing)
                *missing = name;
        }
    };
    bind(Init, "ICubeSDK_Init", true);
    bind(GetVersion, "ICubeSDK_GetVersion", false);
    bind(GetFWVersion, "ICubeSDK_GetFWVersion", false);
    bind(GetSerialNum, "ICubeSDK_GetSerialNum", false);
    bind(GetFPGAVersion, "ICubeSDK_GetFPGAVersion", false);
    bind(Open, "ICubeSDK_Open", true);
    bind(Close, "ICubeSDK_Close", true);
    bind(IsOpen, "ICubeSDK_IsOpen", true);
    bind(SetCallback, "ICubeSDK_SetCallback", true);
    bind(Start, "ICubeSDK_Start", true);
    // Optional because CNETCamControl tests it for null; a function called without such a test
    // needs true here.
    bind(IsStarted, "ICubeSDK_IsStarted", false);
    bind(Stop, "ICubeSDK_Stop", true);
    bind(GetResolution, "ICubeSDK_GetResolution", false);
    bind(SetResolution, "ICubeSDK_SetResolution", false);
    bind(GetResolutionRange, "ICubeSDK_GetResolutionRange", false);
    bind(GetSize, "ICubeSDK_GetSize", true);
    bind(SetMode, "ICubeSDK_SetMode", true);
    bind(GetMode, "ICubeSDK_GetMode", true);
    bind(GetModeList, "ICubeSDK_GetModeList", true);
    bind(SetBinSkip, "ICubeSDK_SetBinSkip", false);
    bind(GetBinSkip, "ICubeSDK_GetBinSkip", false);
    bind(GetBinSkipList, "ICubeSDK_GetBinSkipList", false);
    bind(SaveToFile, "ICubeSDK_SaveToFile", false);
    bind(SaveAvi, "ICubeSDK_SaveAvi", false);
    bind(SetTrigger, "ICubeSDK_SetTrigger", false);
    bind(GetTrigger, "ICubeSDK_GetTrigger", false);
    bind(SetCamParameter, "ICubeSDK_SetCamParameter", true);
    bind(GetCamParameter, "ICubeSDK_GetCamParameter", true);
    bind(GetCamParameterRange, "ICubeSDK_GetCamParameterRange", true);
    bind(GetParamAuto, "ICubeSDK_GetParamAuto", true);
    bind(SetParamAuto, "ICubeSDK_SetParamAuto", true);
    bind(SetParamAutoDef, "ICubeSDK_SetParamAutoDef", true);
    bind(SetParamOnePush, "ICubeSDK_SetParamOnePush", true);
    bind(GetName, "ICubeSDK_GetName", true);
    bind(GetBrokenFrames, "ICubeSDK_GetBrokenFrames", true);
    bind(GetGoodFrames, "ICubeSDK_GetGoodFrames", false);
    bind(SetExposure, "ICubeSDK_SetExposure", false);
    bind(GetExposure, "ICubeSDK_GetExposure", true);
    bind(GetExposureRange, "ICubeSDK_GetExposureRange", false);
    bind(SetDisplayMode, "ICubeSDK_SetDisplayMode", false);
    bind(SetResolutionParam, "ICubeSDK_SetResolutionParam", false);
    // Slots that were found stay set even when this is false.
    bound = complete;
    return bound;
}
