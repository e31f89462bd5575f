#pragma once

// Async-signal-safe: removes the temporary file of a rewrite in progress. It
// never touches the backup of an in-place rewrite, which stays until the new
// text is on disk.
void RemoveTemporaryAfterSignal();
