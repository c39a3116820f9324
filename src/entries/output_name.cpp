/*
 * Refuses a name with a leading separator, a colon anywhere or a component of exactly two dots.
 */
#include "entries/output_name.h"

#include <cstring>

bool stays_in_current_directory(const char* name) {
    if (name[0] == '\\' || name[0] == '/' || std::strchr(name, ':') != nullptr) {
        return false;
    }
    const char* component = name;
    for (const char* p = name;; ++p) {
        // The terminator ends a component too, so "a/.." is refused while "a..b" passes.
        if (*p == '\0' || *p == '\\' || *p == '/') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (*p == '\0') {
                return true;
            }
            component = p + 1;
        }
    }
}
