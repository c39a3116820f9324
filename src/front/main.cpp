// The process entry of deovk.
#include "front/run.h"
#include "host/host.h"

int main(int argc, char* argv[]) {
    host_start();
    host_exit(run_deovk(argc, argv));
}
