/*
 * Builds the tail from argv[1] onward; without arguments it stays empty.
 */
#include "run/command_tail.hpp"

Text ReadCommandTail(int argc, char** argv) {
    Text tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}
