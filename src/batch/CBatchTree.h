#pragma once
// Tree runs of qlxbatch (fuse --stacks, cells --images): the walk over a
// folder tree, the deterministic shares, the skipping of what is complete,
// the jobs bounded by memory, the progress on standard error and the
// summary. The subcommands only say what a unit is and how it is worked.
//
// Completion is known from records in a state folder of the run's own: a
// unit's record is written (whole, through the checked save) only after its
// output is, and names the inputs it was made from and, for a unit with an
// output file of its own, that file's size and time. A unit counts as
// complete only while its record, its inputs and its output agree.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

// One unit: a stack (a folder of images) or one image.
struct CBatchUnit {
    QString name;        // path relative to the root, '/' between folders
    QStringList inputs;  // its image files, in name order
    QString output;      // its own output file; empty when the units share one
    long long footprint = 0;  // estimated peak bytes while it is worked on
    std::string problem;      // why it cannot be worked at all (a folder that cannot be read)
};

struct CBatchOutcome {
    bool ok = false;
    std::string error;  // why not
    int count = 0;      // slices fused, blobs found
    std::string note;   // added to the result in the summary ("threshold 30")
    QByteArray rows;    // lines the unit adds to a shared output
};

// What one kind of tree run (fusing stacks, measuring cells) makes of its units.
struct CBatchTreeKind {
    const char* unitWord = "stack";  // in messages: "200 stacks"
    const char* unitTitle = "Stack";  // summary columns
    const char* countTitle = "Slices";
    bool folders = true;    // units are folders holding images, else image files
    std::string settings;   // whatever else decides an output
    QString sharedOutput;   // the output the units share, for the summary
    std::function<QString(const QString& name)> outputFor;  // a unit's own output
    std::function<long long(const CBatchUnit&)> estimate;   // footprint in bytes
    std::function<CBatchOutcome(const CBatchUnit&)> work;   // called on several threads
    // Shared output from every complete unit's rows in name order (called
    // under the run's lock, so the last run to end writes everything).
    std::function<bool(const std::vector<QByteArray>& rows, std::string& error)> assemble;
};

struct CBatchTreeOptions {
    QString root;
    QString stateDir;
    QString summary;
    QString outputRoot;        // left out of the walk when it lies under the root
    int jobs = 0;              // 0: the cores, bounded by memory
    long long memory = 0;      // bytes the jobs may take; 0: from the system
    int shard = 1, shards = 1;

    // --jobs N, --shard K/N, --memory MB at args[i]: true when taken (i moved
    // past its value); a bad value sets error.
    bool TakeOption(const std::vector<std::string>& args, size_t& i, std::string& error);
};

// Bytes free for the jobs: the system's available memory, or less where the
// process's control group allows less.
long long BatchAvailableMemory();

// Whether unit name falls into share k of n (1-based): by a hash of the
// name, so a unit's share never depends on the rest of the tree.
bool BatchInShard(const QString& name, int k, int n);

// The whole run; returns the exit status (0 when every unit of the share is
// complete, 1 when any failed or the run could not be made).
int RunBatchTree(const CBatchTreeKind& kind, const CBatchTreeOptions& options);

// A field of a CSV line, quoted where it has to be.
QByteArray BatchCsvField(const QString& text);
