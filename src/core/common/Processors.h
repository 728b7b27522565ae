#pragma once
// How many processors this process may run on: the count the treatment shares out and the PNG
// writer compresses on.

namespace vesk {

// The processors this process may run on (its affinity mask), at least 1; the system's count of
// processors when the mask cannot be read.
[[nodiscard]] unsigned UsableProcessors();

}  // namespace vesk
