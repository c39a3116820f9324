// The end of the process.
#include <cstdlib>

#include "host/host.h"
#include "host/host_internal.h"

[[noreturn]] void host_exit(int status) {
    close_all_files();
    std::exit(status);
}
