#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs a Windows program with pipes for its standard handles.
struct ProgramOptions {
    std::wstring commandLine;
    std::wstring directory;
    std::string input;  // written to standard input, which then ends
    // Variables to set (a value) or to remove (nothing), over this process's.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> environment;
    bool withoutStandardOutput = false;
    bool withoutStandardInput = false;
};

struct ProgramResult {
    std::string out;
    DWORD exitCode = 0;
    bool timedOut = false;
};

ProgramResult RunProgram(const ProgramOptions& options, DWORD timeoutMs = 30000);

// The directory this test program was started from.
std::wstring OwnDirectory();

// The arguments a command line gives a program built with the usual
// runtime, its name excluded.
std::vector<std::wstring> ArgumentsOf(const std::wstring& commandLine);
