#include "front/help.h"

#include "front/version.h"
#include "host/host.h"

namespace {

const char* const help_lines[] = {
    "Usage:  DEOVK archive[.ovk]    (list archive)\n",
    "        DEOVK e archive        (extract archive)\n",
    "        DEOVK l archive        (list archive)\n",
    "        DEOVK t archive        (test archive)\n",
    "        DEOVK x archive        (extract with pathnames)\n",
    "\n",
    "This is an OVK demonstration program and ** IS NOT OPTIMIZED ** for speed.\n",
    "This program may be used free of charge, and it may be copied and passed\n",
    "on to others free of charge, provided that it is passed on unchanged and\n",
    "whole. It is provided as it is, without any warranty of any kind: you use\n",
    "it at your own risk, and nobody who made or passed it on is liable for any\n",
    "loss or damage that comes from its use.\n",
    "The documentation file README.md tells the full terms.\n",
    "\n",
    "The DEOVK developers, deovk@example.org\n",
    "Box 243, https://deovk.example.org/\n",
    "Exampleton\n",
    "Nowhereland\n",
    "",  // the end of the table
};

}  // namespace

void print_banner() {
    host_print("DEOVK (Demo version) " DEOVK_VERSION " Reader of OVK archives for POSIX hosts\n\n");
}

void print_help() {
    for (const char* const* line = help_lines; **line != '\0'; ++line) {
        host_print("%s", *line);
    }
}
