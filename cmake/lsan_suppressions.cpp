// Linked into programs of the sanitizer build: leaks inside system
// libraries that are not ours (fontconfig keeps its caches until the
// process ends) are not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
