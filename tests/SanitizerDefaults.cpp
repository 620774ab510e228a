// Options the sanitizer runtimes read when a test starts: every test stops at
// its first undefined-behaviour report, with the report's stack. (They are
// built in here because the test properties can carry only one variable.)
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
