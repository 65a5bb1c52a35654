#pragma once
#include "image/ui/SafeDraw.h"
