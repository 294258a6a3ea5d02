/*
 * Expands the included QB_STRING table into switch cases; duplicate ids won't compile.
 */
#include "resources/resources.h"

const char* BuiltInString(int id) {
    switch (id) {
#define QB_STRING(n, text) \
    case n:                \
        return text;
#include "resources/strings.def"
#undef QB_STRING
    }
    return nullptr;
}
