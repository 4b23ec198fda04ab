// The sanitizers' settings of the sanitizer build, compiled into each of its programs (test programs, fuzz
// targets, the installer and the tools), so that a program behaves alike run through tools/test.sh, through
// ctest alone or by itself. Options given in ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS still win.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "print_suppressions=0"; }

// Memory that system libraries keep for the life of the process and never free, which no test can free.
// Each entry names the library's own function that keeps it, so that a leak the tree makes through such a
// library (a fontconfig pattern never destroyed, say) is still reported.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libdbus\n";
}

}  // extern "C"
