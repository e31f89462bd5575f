#pragma once

// Makes the process safe to run in before anything else happens: standard
// handles that are closed point at the null device, keys that would break
// the run reach nothing, and a terminating signal gives back the terminal
// and removes a half-written file first.
void PrepareProcess();
