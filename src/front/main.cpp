// The process entry of deovk.
#include <new>

#include "front/messages.h"
#include "front/run.h"
#include "host/host.h"

int main(int argc, char* argv[]) {
    // Process-wide setup, made here once: the signal dispositions and the
    // descriptors of host_start, and a heap that runs out ending the run.
    host_start();
    std::set_new_handler(end_run_out_of_memory);
    host_exit(run_deovk(argc, argv));
}
