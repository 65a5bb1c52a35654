#pragma once
#include "platform/CCommandTarget.h"
