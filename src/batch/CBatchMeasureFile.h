#pragma once
// A measurement data file read for a qlxbatch command, its failures said the
// way every command says them.
#include "measure/CImageMeasure.h"

#include <memory>
#include <string>

// The store read from path, or null after one line on standard error (the
// command then exits 1). A read that stopped at an item number outside
// 0..99 gives the items before it and a warning line.
std::unique_ptr<CImageMeasure> ReadBatchMeasureFile(const std::string& path);
