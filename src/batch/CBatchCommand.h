#pragma once
// Subcommands of qlxbatch register themselves from their own source file:
//   static CBatchCommand reg("csv", "csv [--factor F] IN.qlx OUT.csv", RunCsv);
#include <functional>
#include <string>
#include <vector>

class CBatchCommand {
public:
    using Handler = std::function<int(const std::vector<std::string>& args)>;
    CBatchCommand(const char* name, const char* usage, Handler handler);

    struct Entry {
        std::string name;
        std::string usage;
        Handler handler;
    };
    static std::vector<Entry>& Registry();
};

// Prints "qlxbatch: <message>" on standard error; returns the exit code 1.
int BatchFail(const std::string& message);
// The finite number after "--factor" at args[i] (i moves onto it); false
// with the message to fail with, naming the command.
bool BatchFactor(const std::string& command, const std::vector<std::string>& args, size_t& i, double& factor,
                 std::string& message);
