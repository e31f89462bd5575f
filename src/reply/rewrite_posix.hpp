#pragma once

// Async-signal-safe: removes the temporary file of a rewrite in progress.
void RemoveTemporaryAfterSignal();
