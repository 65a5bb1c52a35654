#pragma once
// printf and strtod/strtol in the "C" locale whatever the process locale is:
// file formats need a point as decimal separator.
#include <cstdint>
#include <string>

std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Read like strtol: leading blanks and a sign allowed, stops at the first
// unfitting character, no digits give 0; saturated into the int32 range.
int32_t ParseIntC(const char* text);
// Read like strtod; *end (optional) receives where reading stopped.
double ParseDoubleC(const char* text, const char** end = nullptr);

// The calling thread works in the "C" locale while this lives, for libraries
// that format numbers with the C library (libxlsxwriter writes "%.16G").
class CScopedCLocale {
public:
    CScopedCLocale();
    ~CScopedCLocale();
    CScopedCLocale(const CScopedCLocale&) = delete;
    CScopedCLocale& operator=(const CScopedCLocale&) = delete;

private:
    void* previous;  // locale_t
};
