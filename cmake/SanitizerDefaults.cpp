// The sanitizers' settings of the sanitizer build, compiled into each of its programs (test programs, fuzz
// targets, the installer and the tools), so that a program behaves alike run through tools/test.sh, through
// ctest alone or by itself. Options given in ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS still win.

#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>

extern "C" {

// intercept_tls_get_addr=0: the sanitizer runtime of clang 14 takes a dynamic TLS block (a library loaded at
// run time with thread-local data, such as libjpeg under Qt's image plugin) that glibc happens to place 16
// bytes into a page for the header of glibc before 2.25, and reads the two words before it as the block's
// place and size; the leak check then scans that made-up range and dies at the program's end after every test
// passed. Without the interception the leak check leaves such blocks alone; glibc allocates them, so they are
// still reached through the thread's own data and nothing is reported falsely.
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_options() { return "print_suppressions=0"; }

// Memory that system libraries keep for the life of the process and never free, which no test can free: Qt's
// and the session bus library's start-up. fontconfig is not among them: its one such reading is excused below.
const char* __lsan_default_suppressions() {
  return "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libdbus\n";
}

// fontconfig reads its configuration once for the life of the process and loses track of part of what that
// reading allocates (288 bytes with Debian 12's fontconfig); its frames carry no frame pointers, so a
// suppression could only name the whole library. A program that reads fonts has the configuration read here
// first (the test programs' main, after the sandbox is set up, and the fuzz targets on Qt), with the leak check
// looking away for that reading alone: a leak the tree makes through fontconfig later (a pattern never
// destroyed, say) is still reported.
void vdReadFontConfigurationExcused() {
  __lsan_disable();
  FcInit();
  __lsan_enable();
}

}  // extern "C"
