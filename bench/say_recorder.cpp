// A `say` for the benchmark. It appends "<start, CLOCK_REALTIME ns> <pid>" to the file named by
// TALMIRA_BENCH_SAY_LOG, then does what the file named by TALMIRA_BENCH_SAY_MODE says: "exit"
// (or no file) ends at once, "linger" waits until it is ended, "ignore-term" waits and ignores
// SIGTERM. It uses nothing but system calls, so that its own start costs as little as possible.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int main() {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    if (const char *log_path = std::getenv("TALMIRA_BENCH_SAY_LOG")) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%lld%09ld %d\n",
                                         static_cast<long long>(started.tv_sec), started.tv_nsec,
                                         static_cast<int>(getpid()));
        // One write to a file opened for appending: lines of concurrent calls never mix.
        const int log = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (log < 0 || write(log, line, length) != length)
            return 2;
        close(log);
    }
    char mode = 'e';
    if (const char *mode_path = std::getenv("TALMIRA_BENCH_SAY_MODE")) {
        const int file = open(mode_path, O_RDONLY | O_CLOEXEC);
        if (file >= 0) {
            if (read(file, &mode, 1) != 1)
                mode = 'e';
            close(file);
        }
    }
    if (mode == 'e')
        return 0;
    if (mode == 'i')
        std::signal(SIGTERM, SIG_IGN);
    // Never outlives a benchmark that lost track of it by long.
    alarm(120);
    for (;;)
        pause();
}
