#pragma once
#include "platform/CImageNotify.h"
