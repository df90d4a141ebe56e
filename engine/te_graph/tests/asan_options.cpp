// The pool reports storage the allocator refuses as an error value; let the sanitizer's
// allocator refuse instead of aborting so that path is exercised under asan too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
