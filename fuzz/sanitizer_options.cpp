// Sanitizer settings of the fuzzer builds. A smaller quarantine of freed
// memory keeps the campaigns from touching fresh pages on every input (each
// input opens streams with 64 KiB buffers and takes a history window); freed
// blocks are still held long enough to catch a use after free in one input.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
