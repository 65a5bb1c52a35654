#pragma once
#include "platform/CStatusServices.h"
