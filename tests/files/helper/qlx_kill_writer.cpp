// The child of the kill test: saves versions 1, 2, 3, ... of one writer's
// file over and over, telling each version on standard output once it is
// saved, until it is killed. Version 0 (the good file the test starts
// from) is written first.
//
//   qlx_kill_writer WRITER PATH
#include "files/KillWriters.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qlx_kill_writer WRITER PATH\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    for (const KillWriter& w : KillWriters()) {
        if (std::strcmp(w.name, argv[1]) != 0)
            continue;
        for (int k = 0;; ++k) {
            if (!w.write(path, k)) {
                std::fprintf(stderr, "%s: version %d not saved\n", w.name, k);
                return 1;
            }
            std::printf("%d\n", k);
            std::fflush(stdout);
        }
    }
    std::fprintf(stderr, "no writer %s\n", argv[1]);
    return 2;
}
