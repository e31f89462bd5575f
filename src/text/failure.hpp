#pragma once

// The one failure type of a run: a failing operation throws it with its
// numeric code, and main hands the code to the failure route.
struct Failure {
    int code;
};

// Failure codes the run's operations give.
enum FailureCode : int {
    kNoFailure = 0,  // what no failing operation gives
    kBadCall = 5,
    kOutOfMemory = 7,
    kNoCommandLine = 52,
    kFileNotFound = 53,
    kDeviceError = 57,
    kDiskFull = 61,
    kBadFileName = 64,
    kTooManyFiles = 67,
    kNoSuchDrive = 68,
    kSharingConflict = 70,
    kAccessDenied = 75,
    kPathNotFound = 76,
};
