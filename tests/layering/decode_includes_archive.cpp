// Compiled against the decode layer alone, this include of a layer below it
// must succeed: the probe of backwards includes fails for the right reason.
#include "archive/status.h"
