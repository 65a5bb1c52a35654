#pragma once
// What an image view is handed by whoever makes it: the document it shows
// (the picture with its measurements and marks), the settings, the status bar
// it reports to, and the features to install on it. A view made with none of
// these shows nothing and has only its own commands.
#include <functional>

class CImageView;
class CImageDocument;
class CStatusServices;
class CSystemProperty;

struct CViewServices {
    CImageDocument* document = nullptr;
    CSystemProperty* settings = nullptr;
    // The status bar as it is now (the main frame's comes and goes); may give null.
    std::function<CStatusServices*()> status;
    // Called once from the view's constructor.
    std::function<void(CImageView&)> installFeatures;
    // Told when the view is ready (true) and when it goes (false).
    std::function<void(CImageView&, bool)> announce;
};
