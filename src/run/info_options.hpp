#pragma once

// `venlox --help` and `venlox --version`, each as the whole command line,
// print the usage line or the version and start no run. Any other command
// line is a command tail. Returns whether the command line was one of them.
bool AnswerInfoOption(int argc, char** argv);
