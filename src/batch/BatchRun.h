#pragma once
// Runs one parsed vesk-batch command: reads INPUT, does the work, writes OUTPUT or the answer.

#include <cstdio>

#include "batch/BatchOptions.h"

namespace vesk::batch {

// Answers go to `out`; a failure is one line on `err` that names the file and the reason.
// Returns the exit status.
[[nodiscard]] int RunBatch(const BatchOptions& options, std::FILE* out, std::FILE* err);

}  // namespace vesk::batch
