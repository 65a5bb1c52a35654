#pragma once
// The image on screen together with its measurements: what a stored or
// restored picture carries.
#include "image/CSharedImage.h"
#include "measure/CImageMeasure.h"

class CMeasuredImage : public CSharedImage {
public:
    virtual CImageMeasure& Measurements() = 0;
};
