#pragma once
// The state of the modes and tools installed on a view, for tests that set
// or check it. Every view in the tests carries every feature.
#include "image/ui/CImageView.h"
#include "image/ui/CViewTools.h"
#include "measure/ui/CCountTool.h"
#include "measure/ui/CEditMode.h"
#include "measure/ui/CMeasureTools.h"

#include <cstdlib>

namespace viewmodes {
template <typename T>
T& Mode(const CImageView& view)
{
    T* mode = view.FindMode<T>();
    if (!mode)
        std::abort();  // a view without its features: the test itself is wrong
    return *mode;
}
}

inline CMeasureToolMode& Tools(const CImageView& view) { return viewmodes::Mode<CMeasureToolMode>(view); }
inline CEditMode& Edit(const CImageView& view) { return viewmodes::Mode<CEditMode>(view); }
inline CCountMode& Count(const CImageView& view) { return viewmodes::Mode<CCountMode>(view); }
inline CProfileMode& Profile(const CImageView& view) { return viewmodes::Mode<CProfileMode>(view); }
inline CDistanceMode& Distance(const CImageView& view) { return viewmodes::Mode<CDistanceMode>(view); }
