// Starts a player command and prints how long it took until its first picture was on the X
// screen (ScreenWatch), then ends it. Run by bench/player/run.sh for the peer players.
//   tamsorin-screen-watch [--timeout-ms N] -- COMMAND [ARGS...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ScreenWatch.h"

namespace {

// SIGTERM, then SIGKILL when the player is still there a few seconds later.
void EndChild(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int timeoutMs = 30000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--timeout-ms N] -- COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    ScreenWatch watch;
    if (!watch.Open()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    watch.Baseline();
    const auto start = ScreenWatch::Clock::now();
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        execvp(argv[i + 1], argv + i + 1);
        std::perror(argv[i + 1]);
        _exit(127);
    }
    const auto seen = watch.WaitForPicture(std::chrono::milliseconds(timeoutMs));
    int status = 0;
    const bool exited = waitpid(child, &status, WNOHANG) == child;
    if (!exited)
        EndChild(child);
    if (!seen) {
        std::fprintf(stderr, "no picture on screen after %d ms%s\n", timeoutMs,
                     exited ? " (the player had ended)" : "");
        return 1;
    }
    std::printf("first picture on screen after %.1f ms (%d screen reads)\n",
                std::chrono::duration<double, std::milli>(*seen - start).count(), watch.polls());
    return 0;
}
