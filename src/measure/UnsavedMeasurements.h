#pragma once
// The question asked before a step replaces measurements that were never
// written to a measurement data file: another image, a history entry, live
// video, a still capture.
#include <QString>

class CImageMeasure;

QString DiscardMeasurementsQuestion();
// True when the step may go on: nothing would be lost, or the user agreed.
bool ConfirmDiscardMeasurements(const CImageMeasure& store);
