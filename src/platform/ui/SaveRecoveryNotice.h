#pragma once
// At start: puts back the files whose saving a crash interrupted and tells
// the operator which.
#include <QStringList>

// The files put back (the operator has been told of them).
QStringList RecoverSavesAndTell();
