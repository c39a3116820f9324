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
    "This program is free of charge and under the MIT license: anyone may use,\n",
    "copy, change, merge, publish, pass on, sublicense and sell copies of it,\n",
    "provided that its copyright notice and license go with every copy or\n",
    "substantial part of it. It is provided as it is, without any warranty of\n",
    "any kind, and its authors are not liable for any claim, loss or damage.\n",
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
