// Names of extracted files.
#pragma once

// True when name stays inside the current directory: it does not begin with
// '\' or '/', holds no ':' (a drive), and no component between separators is
// exactly "..".
bool stays_in_current_directory(const char* name);
