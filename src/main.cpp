// The program's entry point. The application shell is not in place yet: for
// now the program logs its banner and exits.
#include "zem_log.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    zem_log("kestro2: engine foundation build; the game shell is not built yet");
    return 0;
}
