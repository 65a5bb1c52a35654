#pragma once
#include "platform/CommandIds.h"
