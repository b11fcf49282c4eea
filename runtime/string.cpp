#include "runtime/string.h"

namespace string {

uint32_t len(const char* text) {
    uint32_t count = 0;
    while (text[count] != 0) ++count;
    return count;
}

void copy(char* destination, const char* source) {
    for (uint32_t i = 0; source[i] != 0; ++i) destination[i] = source[i];
}

}  // namespace string
