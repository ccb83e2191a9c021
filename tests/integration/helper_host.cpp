// Starts one of the tests' helper processes the way a test does, prints "pid <helper's pid>" and
// waits to be killed: tst_helpers_end kills it as ctest kills a test at its time-out.
//   helper_host sim|nginx|child
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "../rtmp/TestPeers.h"
#include "SimFixture.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* kind = argc > 1 ? argv[1] : "";
    CloudSim sim;
    rtmptest::Nginx nginx;
    rtmptest::Child child;
    long long pid = 0;
    if (std::strcmp(kind, "sim") == 0) {
        if (sim.Start())
            pid = sim.Pid();
    } else if (std::strcmp(kind, "nginx") == 0) {
        const std::string error = nginx.Start();
        if (error.empty())
            pid = nginx.Pid();
        else
            std::fprintf(stderr, "helper_host: %s\n", error.c_str());
    } else if (std::strcmp(kind, "child") == 0) {
        if (child.Start({"sleep", "600"}))
            pid = child.Pid();
    }
    if (pid <= 0) {
        std::fprintf(stderr, "helper_host: no %s started\n", kind);
        return 1;
    }
    std::printf("pid %lld\n", pid);
    std::fflush(stdout);
    for (;;)
        pause();
}
