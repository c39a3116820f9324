// The library's result codes (deovk.h) for the reader core's outcomes.
#pragma once

#include "archive/status.h"

// The code of a Status: DEOVK_OK for ok, else the matching DEOVK_ERR_*.
int code_of(Status status);

// The text of any code, for deovk_strerror.
const char* text_of_code(int code);
