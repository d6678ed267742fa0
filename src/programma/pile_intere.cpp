// Sanitized, the program runs only under the tests, whose leak suppressions name functions of the
// libraries under GTK and WebKit (src/tests/finestra/lsan-gtk.supp): a stack holds those only when
// unwound whole, since the libraries keep no frame pointers. The program asks for it itself, so that
// the test service and the engine clients that a window test starts beside it keep the fast
// unwinder, and their pace.
#include <sanitizer/asan_interface.h>

extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
