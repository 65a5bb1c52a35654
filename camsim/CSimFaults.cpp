/*
 * Turns the QLX_CAMSIM_ environment variables into a setup record and a table of failure rules,
 * both kept in one process-wide object. Read refills them under the mutex, Setup returns a copy,
 * and Check looks up a function by its short name and counts the call.
 */
#include "CSimFaults.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {
// Unset, empty or non-numeric text gives the fallback. A number is clamped, so 12 in the range 0
// to 8 becomes 8.
int EnvInt(const char* name, int fallback, int lo, int hi)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text)
        return fallback;
    return static_cast<int>(std::clamp<long>(v, lo, hi));
}
}

CSimFaults& SimFaults()
{
    static CSimFaults faults;
    return faults;
}

void CSimFaults::Read(bool withDevices)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (withDevices)
        setup.devices = EnvInt("QLX_CAMSIM_DEVICES", 1, 0, 8);
    setup.badEvery = EnvInt("QLX_CAMSIM_BAD_EVERY", 0, 0, 1000000);
    setup.mono = EnvInt("QLX_CAMSIM_MONO", 0, 0, 1) != 0;
    setup.fps = EnvInt("QLX_CAMSIM_FPS", 30, 1, 1000);
    setup.stopJoins = EnvInt("QLX_CAMSIM_STOP_JOINS", 1, 0, 1) != 0;

    // The call counts live in the rules, so each read also starts them again from zero.
    rules.clear();
    const char* text = std::getenv("QLX_CAMSIM_FAIL");
    if (!text)
        return;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto colon = item.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = item.substr(0, colon);
        if (name.rfind("ICubeSDK_", 0) == 0)
            name = name.substr(9);
        Rule rule;
        const std::string rest = item.substr(colon + 1);
        const auto at = rest.find('@');
        rule.code = std::atoi(rest.substr(0, at).c_str());
        if (at != std::string::npos)
            rule.skip = std::max(0, std::atoi(rest.substr(at + 1).c_str()));
        // When a function is listed twice, the last entry wins.
        rules[name] = rule;
    }
}

CSimSetup CSimFaults::Setup() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return setup;
}

std::optional<int> CSimFaults::Check(const char* function)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = rules.find(function);
    if (it == rules.end())
        return std::nullopt;
    Rule& rule = it->second;
    // With code -1 and skip 2, the first two calls see counts 0 and 1 and pass; the third and
    // later ones return -1.
    if (rule.calls++ < rule.skip)
        return std::nullopt;
    return rule.code;
}
