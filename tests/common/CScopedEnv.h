#pragma once
// Sets environment variables for the life of the object and then puts back
// what was there before (also a variable that was not set at all).
#include <QByteArray>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class CScopedEnv {
public:
    CScopedEnv() = default;
    CScopedEnv(const char* name, const char* value) { Set(name, value); }
    CScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

    // A null value unsets the variable.
    void Set(const char* name, const char* value);

private:
    std::vector<std::pair<std::string, std::pair<bool, QByteArray>>> saved;
};
