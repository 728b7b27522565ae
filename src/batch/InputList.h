#pragma once
// The inputs of a run beyond the words of its command line: the names a list file holds
// (--files-from), then only the slice one task of several works on (--part), and the outputs
// a resumed run finds already made (--skip-existing).

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/BatchPlan.h"

namespace vesk::batch {

// Part `part` of `count` inputs in their order: the inputs [first, first + size). The parts are
// contiguous and together cover every input once; the first count % N of them hold one input
// more than the others.
struct PartRange {
    std::size_t first = 0;
    std::size_t size = 0;
};
[[nodiscard]] PartRange RangeOfPart(std::size_t count, InputPart part);

// The longest name a list may hold: no longer path can be opened, and a longer "line" is the
// sign of a file that is no list at all.
inline constexpr std::size_t kLongestListedName = 4096;

struct NameList {
    std::vector<std::string> names;
    std::string problem;  // on failure: what is wrong, naming the list
    int status = kExitSuccess;
    explicit operator bool() const { return problem.empty(); }
};

// The names `file` holds, one a line or, with `nullSeparated`, each ended by a NUL byte (the
// last one may lack its end); empty names are passed over. `shownName` names the list in the
// problems.
[[nodiscard]] NameList ReadNameList(std::FILE* file, std::string_view shownName,
                                    bool nullSeparated);

// Completes options.inputs: the names of --files-from appended to those of the command line
// (the list "-" read from `standardInput`), the names checked as those of the command line are,
// then only the slice of --part kept. Empty on success, else the problem and its exit status.
struct InputsProblem {
    std::string text;
    int status = kExitSuccess;
    explicit operator bool() const { return !text.empty(); }
};
// `notes` gets a line for each input left out (LeaveOutDescriptors).
[[nodiscard]] InputsProblem GatherInputs(BatchOptions& options, std::FILE* standardInput,
                                         std::vector<std::string>& notes);

// A glob such as in/* gives a raw image's descriptor beside the image. Removes from `inputs`
// each name ending in ".txt" that is the descriptor of a raw image among `everyInput` (the
// inputs of the whole run, of every --part), and returns a note for each, naming both.
[[nodiscard]] std::vector<std::string> LeaveOutDescriptors(
    std::vector<std::string>& inputs, const std::vector<std::string>& everyInput);

// Why `input` (read from `path`) is refused as a text file: its name ends in ".txt" and its
// content is no image format, so that it would otherwise be read as a raw image whose
// descriptor is itself. Empty for every other input.
[[nodiscard]] std::string TextFileRefusal(const std::string& input, const std::string& path);

// The output of `job` is there already and made from what the input is now: it, and for a raw
// output its descriptor, were last changed no earlier than the input and, for a raw input read
// through its descriptor, that descriptor. An output to a stream, or from one, never is.
[[nodiscard]] bool AlreadyMade(const BatchOptions& options, const Job& job);

}  // namespace vesk::batch
