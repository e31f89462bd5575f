/*
 * Compares a sole argument exactly with two options and prints the answer; a false return leaves
 * the command line to the normal run.
 */
#include "run/info_options.hpp"

#include <cstdio>
#include <cstring>

#ifndef VENLOX_VERSION
#error "VENLOX_VERSION names the version the build is made from"
#endif

namespace {

void PrintPlainLine(const char* line) {
    // A closed or full standard output changes nothing: the exit status stays 0.
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

bool AnswerInfoOption(int argc, char** argv) {
    if (argc != 2 || argv[1] == nullptr) {
        return false;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        PrintPlainLine("Usage: venlox <reply file> <editor>");
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        // The macro has to be a string literal, because the compiler joins it to the text in
        // front.
        PrintPlainLine("venlox " VENLOX_VERSION);
        return true;
    }
    return false;
}
