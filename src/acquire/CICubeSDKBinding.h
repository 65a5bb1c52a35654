#pragma once
// The camera library bound at run time by name: dlopen of the library by its
// plain file name (the normal search order applies) and dlsym of each of the
// 41 functions. The library stays loaded until the process ends.
#include "ICubeSDK.h"

#include <string>

struct CICubeSDKBinding {
    decltype(&ICubeSDK_Init) Init = nullptr;
    decltype(&ICubeSDK_GetVersion) GetVersion = nullptr;
    decltype(&ICubeSDK_GetFWVersion) GetFWVersion = nullptr;
    decltype(&ICubeSDK_GetSerialNum) GetSerialNum = nullptr;
    decltype(&ICubeSDK_GetFPGAVersion) GetFPGAVersion = nullptr;
    decltype(&ICubeSDK_Open) Open = nullptr;
    decltype(&ICubeSDK_Close) Close = nullptr;
    decltype(&ICubeSDK_IsOpen) IsOpen = nullptr;
    decltype(&ICubeSDK_SetCallback) SetCallback = nullptr;
    decltype(&ICubeSDK_Start) Start = nullptr;
    decltype(&ICubeSDK_IsStarted) IsStarted = nullptr;
    decltype(&ICubeSDK_Stop) Stop = nullptr;
    decltype(&ICubeSDK_GetResolution) GetResolution = nullptr;
    decltype(&ICubeSDK_SetResolution) SetResolution = nullptr;
    decltype(&ICubeSDK_GetResolutionRange) GetResolutionRange = nullptr;
    decltype(&ICubeSDK_GetSize) GetSize = nullptr;
    decltype(&ICubeSDK_SetMode) SetMode = nullptr;
    decltype(&ICubeSDK_GetMode) GetMode = nullptr;
    decltype(&ICubeSDK_GetModeList) GetModeList = nullptr;
    decltype(&ICubeSDK_SetBinSkip) SetBinSkip = nullptr;
    decltype(&ICubeSDK_GetBinSkip) GetBinSkip = nullptr;
    decltype(&ICubeSDK_GetBinSkipList) GetBinSkipList = nullptr;
    decltype(&ICubeSDK_SaveToFile) SaveToFile = nullptr;
    decltype(&ICubeSDK_SaveAvi) SaveAvi = nullptr;
    decltype(&ICubeSDK_SetTrigger) SetTrigger = nullptr;
    decltype(&ICubeSDK_GetTrigger) GetTrigger = nullptr;
    decltype(&ICubeSDK_SetCamParameter) SetCamParameter = nullptr;
    decltype(&ICubeSDK_GetCamParameter) GetCamParameter = nullptr;
    decltype(&ICubeSDK_GetCamParameterRange) GetCamParameterRange = nullptr;
    decltype(&ICubeSDK_GetParamAuto) GetParamAuto = nullptr;
    decltype(&ICubeSDK_SetParamAuto) SetParamAuto = nullptr;
    decltype(&ICubeSDK_SetParamAutoDef) SetParamAutoDef = nullptr;
    decltype(&ICubeSDK_SetParamOnePush) SetParamOnePush = nullptr;
    decltype(&ICubeSDK_GetName) GetName = nullptr;
    decltype(&ICubeSDK_GetBrokenFrames) GetBrokenFrames = nullptr;
    decltype(&ICubeSDK_GetGoodFrames) GetGoodFrames = nullptr;
    decltype(&ICubeSDK_SetExposure) SetExposure = nullptr;
    decltype(&ICubeSDK_GetExposure) GetExposure = nullptr;
    decltype(&ICubeSDK_GetExposureRange) GetExposureRange = nullptr;
    decltype(&ICubeSDK_SetDisplayMode) SetDisplayMode = nullptr;
    decltype(&ICubeSDK_SetResolutionParam) SetResolutionParam = nullptr;

    static constexpr int FUNCTION_COUNT = 41;

    // Loads the library and binds every function it has. True when it loaded
    // and every function the program calls was found; *missing then names
    // the first one that was not (or is empty when the library itself failed).
    bool Load(const std::string& libraryName, std::string* missing = nullptr);
    bool Bound() const { return bound; }
    // Functions found by the last Load.
    int FoundCount() const { return found; }

private:
    bool bound = false;
    int found = 0;
};
