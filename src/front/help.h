// The banner and the help.
#pragma once

void print_banner();
void print_help();
