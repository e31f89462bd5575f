#pragma once

// Removes the temporary file of a rewrite in progress, when the console
// window closes under the run.
void RemoveTemporaryAtClose();
