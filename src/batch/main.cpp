/*
 * Runs the subcommand named by the first argument. Constructing a CBatchCommand adds its name,
 * usage and handler to one shared registry, where main looks the name up and hands the remaining
 * arguments to the handler, whose result becomes the exit status. A missing or unknown command
 * prints the usage and gives 2; asking for help prints it and gives 0.
 */
#include "batch/CBatchCommand.h"
#include "platform/FormatC.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>

CBatchCommand::CBatchCommand(const char* name, const char* usage, Handler handler)
{
    Registry().push_back({name, usage, std::move(handler)});
}

// Built on the first call, so a command registering before main starts still finds a list.
std::vector<CBatchCommand::Entry>& CBatchCommand::Registry()
{
    static std::vector<Entry> entries;
    return entries;
}

int BatchFail(const std::string& message)
{
    std::fprintf(stderr, "qlxbatch: %s\n", message.c_str());
    return 1;
}

// On success i rests on the value, not after it. Leftover text, as in 2.5x, is refused.
bool BatchFactor(const std::string& command, const std::vector<std::string>& args, size_t& i, double& factor,
                 std::string& message)
{
    if (i + 1 >= args.size()) {
        message = command + ": --factor needs a number";
        return false;
    }
    const std::string& text = args[++i];
    const char* end = nullptr;
    factor = ParseDoubleC(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(factor)) {
        message = command + ": invalid factor '" + text + "'";
        return false;
    }
    return true;
}

static int Usage()
{
    // A copy, so sorting for display leaves the registry's order alone.
    auto entries = CBatchCommand::Registry();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::fprintf(stderr, "usage: qlxbatch COMMAND ARGS...\n");
    for (const auto& e : entries)
        std::fprintf(stderr, "  qlxbatch %s\n", e.usage.c_str());
    return 2;
}

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    if (argc < 2)
        return Usage();
    const std::string name = argv[1];
    if (name == "-h" || name == "--help")
    {
        Usage();
        return 0;
    }
    for (const auto& e : CBatchCommand::Registry()) {
        if (e.name == name)
            return e.handler(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "qlxbatch: unknown command '%s'\n", name.c_str());
    return Usage();
}
