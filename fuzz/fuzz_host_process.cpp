// The process end for the fuzz targets: everything is written out and
// closed as at a real end, and the held memory block released, but control
// returns to the target instead of leaving the process, so that one process
// can read many archives.
#include "fuzz_exit.h"
#include "host/host.h"
#include "host/host_internal.h"

[[noreturn]] void host_exit(int status) {
    close_all_files();
    throw FuzzExit{status};
}
