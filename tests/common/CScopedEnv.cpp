/*
 * Applies environment changes one by one, logging what each variable held before so that the
 * destructor can undo them.
 */
#include "common/CScopedEnv.h"

#include <QtGlobal>

CScopedEnv::CScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    for (const auto& [name, value] : vars)
        Set(name, value);
}

void CScopedEnv::Set(const char* name, const char* value)
{
    saved.push_back({name, {qEnvironmentVariableIsSet(name), qgetenv(name)}});
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

CScopedEnv::~CScopedEnv()
{
    // Undone backwards, so a variable set twice ends at its oldest saved value.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second.first)
            qputenv(it->first.c_str(), it->second.second);
        else
            qunsetenv(it->first.c_str());
    }
}
