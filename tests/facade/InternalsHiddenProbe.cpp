// Built by the facade_internals_hidden test against vekt_engine alone: a front
// end that links the facade must not reach the engine's own headers, so this
// file must not compile.
#include "store/Database.h"

int main() {
    return 0;
}
