#pragma once
// C interface of the NET iCube camera library as this program uses it. The
// simulated library in this folder implements it; the camera control binds
// the same names at run time and takes its function-pointer types from here.
// Every function returns a 32-bit result; ICUBE_OK (0) means success.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICUBE_API __attribute__((visibility("default")))

enum ICubeResult {
    ICUBE_OK = 0,
    ICUBE_ERR_GENERAL = -1,
    ICUBE_ERR_NOT_OPEN = -2,
    ICUBE_ERR_INDEX = -3,       /* no camera with that number */
    ICUBE_ERR_ARGUMENT = -4,    /* null pointer or value out of range */
    ICUBE_ERR_NOT_STARTED = -5,
    ICUBE_ERR_BUSY = -6,        /* streaming: not allowed now */
    ICUBE_ERR_NO_AUTO = -7,     /* the parameter has no automatic control */
    ICUBE_ERR_PARAM_ID = -8,    /* unknown parameter id */
    ICUBE_ERR_NOT_ENABLED = -9, /* the parameter cannot be changed */
    ICUBE_ERR_COLOR_ONLY = -10, /* the parameter exists only on colour models */
    ICUBE_ERR_VERSION = -11     /* driver and library versions differ */
};

/* Camera parameter ids. */
enum ICubeParamId {
    ICUBE_PARAM_BRIGHTNESS = 1,
    ICUBE_PARAM_CONTRAST = 2,
    ICUBE_PARAM_GAMMA = 3,              /* gamma x 64 */
    ICUBE_PARAM_WHITE_BALANCE = 6,      /* 0 while a one-push adjustment runs */
    ICUBE_PARAM_EXPOSURE = 7,           /* 1/100 ms */
    ICUBE_PARAM_EXPOSURE_TARGET = 8,
    ICUBE_PARAM_RED_GAIN = 9,
    ICUBE_PARAM_GREEN_GAIN = 10,
    ICUBE_PARAM_BLUE_GAIN = 11,
    ICUBE_PARAM_BLACKLEVEL = 12,
    ICUBE_PARAM_GAIN = 13,
    ICUBE_PARAM_CLOCK = 15,
    ICUBE_PARAM_SATURATION = 19,
    ICUBE_PARAM_RED_OFFSET = 106,
    ICUBE_PARAM_GREEN_OFFSET = 107,
    ICUBE_PARAM_BLUE_OFFSET = 108,
    ICUBE_PARAM_HUE = 109,
    ICUBE_PARAM_COLOR_CORRECTION = 110,
    ICUBE_PARAM_GAMMA_ENABLE = 111,
    ICUBE_PARAM_GAMMA_MODE = 112,
    ICUBE_PARAM_INVERT = 113,
    ICUBE_PARAM_TNR = 115,
    ICUBE_PARAM_BAYER_METHOD = 116,
    ICUBE_PARAM_COLOR_PROCESSING = 117
};

/* Range of one parameter, six int32 in this order. */
typedef struct ICubeParamRange {
    int32_t enabled;
    int32_t autoAvailable;
    int32_t onePushAvailable;
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
} ICubeParamRange;

/* Resolution modes 0..7: 320x240, 640x480, 752x480, 800x600, 1024x768,
   1280x1024, 1600x1200, 2048x1536. */
#define ICUBE_MODE_COUNT 8

/* Frame callback: frame bytes (BGR, 3 bytes a pixel, top row first, or one
   grey byte a pixel with format 0), their number and the context given to
   ICubeSDK_SetCallback. Called on the library's streaming thread. */
typedef int32_t (*ICubeFrameCallback)(void* frame, int32_t bytes, void* context);

ICUBE_API int32_t ICubeSDK_Init(void);
ICUBE_API int32_t ICubeSDK_GetVersion(char* text, int32_t size);
ICUBE_API int32_t ICubeSDK_GetFWVersion(int32_t camera, char* text, int32_t size);
ICUBE_API int32_t ICubeSDK_GetSerialNum(int32_t camera, char* text, int32_t size);
ICUBE_API int32_t ICubeSDK_GetFPGAVersion(int32_t camera, char* text, int32_t size);
ICUBE_API int32_t ICubeSDK_Open(int32_t camera);
ICUBE_API int32_t ICubeSDK_Close(int32_t camera);
ICUBE_API int32_t ICubeSDK_IsOpen(int32_t camera);
ICUBE_API int32_t ICubeSDK_SetCallback(int32_t camera, int32_t format, ICubeFrameCallback callback,
                                       void* context);
/* previewWindow and preview are kept for the library's own preview (unused
   here); callbacks 1 delivers frames to the callback. */
ICUBE_API int32_t ICubeSDK_Start(int32_t camera, void* previewWindow, int32_t preview, int32_t callbacks);
ICUBE_API int32_t ICubeSDK_IsStarted(int32_t camera);
ICUBE_API int32_t ICubeSDK_Stop(int32_t camera);
/* Region of interest inside the mode's frame. */
ICUBE_API int32_t ICubeSDK_GetResolution(int32_t camera, int32_t* width, int32_t* height);
ICUBE_API int32_t ICubeSDK_SetResolution(int32_t camera, int32_t width, int32_t height);
ICUBE_API int32_t ICubeSDK_GetResolutionRange(int32_t camera, int32_t* minWidth, int32_t* minHeight,
                                              int32_t* maxWidth, int32_t* maxHeight);
ICUBE_API int32_t ICubeSDK_GetSize(int32_t camera, int32_t* width, int32_t* height);
ICUBE_API int32_t ICubeSDK_SetMode(int32_t camera, int32_t mode);
ICUBE_API int32_t ICubeSDK_GetMode(int32_t camera, int32_t* mode);
/* count: in the capacity of modes, out the number of modes. */
ICUBE_API int32_t ICubeSDK_GetModeList(int32_t camera, int32_t* count, int32_t* modes);
ICUBE_API int32_t ICubeSDK_SetBinSkip(int32_t camera, int32_t value, int32_t skip);
ICUBE_API int32_t ICubeSDK_GetBinSkip(int32_t camera, int32_t* value, int32_t* skip);
ICUBE_API int32_t ICubeSDK_GetBinSkipList(int32_t camera, int32_t* count, int32_t* values);
/* Writes the next frame as a BMP file. */
ICUBE_API int32_t ICubeSDK_SaveToFile(int32_t camera, const char* path);
ICUBE_API int32_t ICubeSDK_SaveAvi(int32_t camera, const char* path, int32_t frames);
ICUBE_API int32_t ICubeSDK_SetTrigger(int32_t camera, int32_t mode);
ICUBE_API int32_t ICubeSDK_GetTrigger(int32_t camera, int32_t* mode);
ICUBE_API int32_t ICubeSDK_SetCamParameter(int32_t camera, int32_t id, int32_t value);
ICUBE_API int32_t ICubeSDK_GetCamParameter(int32_t camera, int32_t id, int32_t* value);
ICUBE_API int32_t ICubeSDK_GetCamParameterRange(int32_t camera, int32_t id, ICubeParamRange* range);
ICUBE_API int32_t ICubeSDK_GetParamAuto(int32_t camera, int32_t id, int32_t* state);
ICUBE_API int32_t ICubeSDK_SetParamAuto(int32_t camera, int32_t id, int32_t state);
ICUBE_API int32_t ICubeSDK_SetParamAutoDef(int32_t camera, int32_t id);
ICUBE_API int32_t ICubeSDK_SetParamOnePush(int32_t camera, int32_t id);
/* name: a buffer of 16 bytes. */
ICUBE_API int32_t ICubeSDK_GetName(int32_t camera, char* name);
ICUBE_API int32_t ICubeSDK_GetBrokenFrames(int32_t camera, int32_t* count);
ICUBE_API int32_t ICubeSDK_GetGoodFrames(int32_t camera, int32_t* count);
/* Exposure time in milliseconds. */
ICUBE_API int32_t ICubeSDK_SetExposure(int32_t camera, float milliseconds);
ICUBE_API int32_t ICubeSDK_GetExposure(int32_t camera, float* milliseconds);
ICUBE_API int32_t ICubeSDK_GetExposureRange(int32_t camera, float* minimum, float* maximum, float* defaultValue);
ICUBE_API int32_t ICubeSDK_SetDisplayMode(int32_t camera, int32_t mode);
/* Region of interest and its offset in the mode's frame. */
ICUBE_API int32_t ICubeSDK_SetResolutionParam(int32_t camera, int32_t x, int32_t y, int32_t width,
                                              int32_t height);

#ifdef __cplusplus
}
#endif
