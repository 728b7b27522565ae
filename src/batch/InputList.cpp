/*
 * Settles which inputs a run works on and whether an output has to be made again. GatherInputs
 * appends the names ReadNameList takes from a list, has the joined names checked, cuts them down
 * with RangeOfPart and then lets LeaveOutDescriptors drop the text files that belong to raw
 * images. TextFileRefusal and AlreadyMade judge a single input or job from the files as they stand
 * at the call. Nothing is kept between calls; results travel through the options, the notes and
 * the return values.
 */
#include "batch/InputList.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>

#include "core/common/PathNames.h"
#include "core/common/TextBuilding.h"
#include "core/formats/FileFormat.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/RawImage.h"

namespace vesk::batch {

namespace {

namespace fs = std::filesystem;

// Starts a fresh list, so names read before the failure are dropped. NameList counts as failed by
// its problem text alone, so `problem` must not be empty.
NameList ListProblem(std::string problem) {
    NameList list;
    list.problem = std::move(problem);
    list.status = kExitFailure;
    return list;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// When a regular file was last changed; none when it is not there or is no regular file.
std::optional<timespec> ChangedAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mtim;
}

bool NotOlder(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

}  // namespace

// Ten inputs in 3 parts: each is 3 and longer is 1, so the parts are [0, 4), [4, 7) and [7, 10).
// The min moves the start on by one for each longer part before this one. A count of 0 is taken as
// one part, and an index out of range as the nearest part.
PartRange RangeOfPart(std::size_t count, InputPart part) {
    const std::size_t parts = std::max<std::size_t>(1, part.count);
    const std::size_t index = std::clamp<std::size_t>(part.index, 1, parts) - 1;
    const std::size_t each = count / parts;
    const std::size_t longer = count % parts;
    return {index * each + std::min(index, longer), each + (index < longer ? 1 : 0)};
}

NameList ReadNameList(std::FILE* file, std::string_view shownName, bool nullSeparated) {
    const char end = nullSeparated ? '\0' : '\n';
    const std::string_view unit = nullSeparated ? " in name " : " in line ";
    NameList list;
    std::string name;
    // Counts empty entries too, so that a problem gives the line number a text editor shows: in a
    // list of a, an empty line and b, the name b is entry 3.
    std::size_t entry = 1;
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        // Kept at once, because later calls, the building of strings among them, may change errno.
        const int error = errno;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == end) {
                if (!name.empty()) list.names.push_back(std::move(name));
                name.clear();
                ++entry;
                continue;
            }
            // Reached only for lists split at newlines; with nullSeparated the test above has
            // already taken the byte as an end.
            if (c == '\0') {
                std::string problem(shownName);
                problem.append(" holds a NUL byte").append(unit);
                AppendNumber(problem, entry);
                problem.append(
                    "; for names ended by NUL bytes, as find -print0 writes them, "
                    "give --null");
                return ListProblem(std::move(problem));
            }
            // Tested before the byte is added: a name of 4096 bytes passes and one more byte
            // fails, which bounds the memory for a name in a huge file without ends.
            if (name.size() == kLongestListedName) {
                std::string problem(shownName);
                problem.append(" holds a name longer than ");
                AppendNumber(problem, kLongestListedName);
                problem.append(" bytes").append(unit);
                AppendNumber(problem, entry);
                problem.append(nullSeparated ? "; is it a list of names ended by NUL bytes?"
                                             : "; is it a list of names, one a line?");
                return ListProblem(std::move(problem));
            }
            name.push_back(c);
        }
        if (got < chunk.size()) {
            if (std::ferror(file) != 0) {
                return ListProblem("cannot read " + std::string(shownName) + ": " +
                                   std::strerror(error));
            }
            break;
        }
    }
    if (!name.empty()) list.names.push_back(std::move(name));
    return list;
}

InputsProblem GatherInputs(BatchOptions& options, std::FILE* standardInput,
                           std::vector<std::string>& notes) {
    if (!options.filesFrom.empty()) {
        NameList list;
        if (options.filesFrom == "-") {
            list = ReadNameList(standardInput, "the list on the standard input",
                                options.nullSeparated);
        } else {
            const std::string shown = "the list " + options.filesFrom;
            const std::unique_ptr<std::FILE, FileCloser> file(
                std::fopen(options.filesFrom.c_str(), "rb"));
            if (!file) return {"cannot read " + shown + ": " + std::strerror(errno), kExitFailure};
            list = ReadNameList(file.get(), shown, options.nullSeparated);
        }
        if (!list) return {std::move(list.problem), list.status};
        options.inputs.insert(options.inputs.end(), std::make_move_iterator(list.names.begin()),
                              std::make_move_iterator(list.names.end()));
        // Checked before the cut, so that a bad name fails every task alike, whichever slice holds
        // it. On failure options.inputs already has the list's names.
        if (std::string problem = CheckInputNames(options); !problem.empty()) {
            return {std::move(problem), kExitUsage};
        }
    }
    // The part is cut from the list as given, so that every task cuts the same slices; its
    // descriptors are then left out against the whole list, each told by one task only.
    const std::vector<std::string> everyInput = options.inputs;
    if (options.part) {
        const PartRange range = RangeOfPart(options.inputs.size(), *options.part);
        const auto first = options.inputs.begin() + static_cast<std::ptrdiff_t>(range.first);
        // The tail goes before the front: erasing the front first would shift the names, and the
        // iterators would no longer mark the slice.
        options.inputs.erase(first + static_cast<std::ptrdiff_t>(range.size), options.inputs.end());
        options.inputs.erase(options.inputs.begin(), first);
    }
    notes = LeaveOutDescriptors(options.inputs, everyInput);
    options.input = options.inputs.empty() ? std::string() : options.inputs.front();
    return {};
}

std::vector<std::string> LeaveOutDescriptors(std::vector<std::string>& inputs,
                                             const std::vector<std::string>& everyInput) {
    const auto isDescriptorName = [](const std::string& name) {
        return name.ends_with(".txt") && name != "-";
    };
    if (std::none_of(inputs.begin(), inputs.end(), isDescriptorName)) return {};
    // The descriptors' names (as the reader opens them, in a normal form) of the raw images of
    // the run, and each one's image; only a name a descriptor could have is looked into.
    std::set<std::string> candidates;
    for (const std::string& input : inputs) {
        if (isDescriptorName(input)) candidates.insert(fs::path(input).lexically_normal().string());
    }
    std::map<std::string, std::string> imageOf;
    // The cheap tests on names come first; a file is recognised only when its descriptor's name is
    // a candidate without an image yet. Where several raw images share a descriptor name, the
    // first in everyInput is the one the note names.
    for (const std::string& input : everyInput) {
        if (input == "-" || input.ends_with(".txt")) continue;
        std::string descriptor = fs::path(DescriptorNameForOpen(input)).lexically_normal().string();
        if (!candidates.contains(descriptor) || imageOf.contains(descriptor)) continue;
        if (RecogniseFile(input).format != FileFormat::Raw) continue;
        imageOf.emplace(std::move(descriptor), input);
    }
    std::vector<std::string> notes;
    // Looks up the normal form, so ./a.txt matches a.txt, but the note shows the name as given. A
    // descriptor listed twice is removed and noted twice.
    std::erase_if(inputs, [&](const std::string& input) {
        if (!isDescriptorName(input)) return false;
        const auto image = imageOf.find(fs::path(input).lexically_normal().string());
        if (image == imageOf.end()) return false;
        notes.push_back(input + " is the descriptor of " + image->second +
                        ", read with it; left out");
        return true;
    });
    return notes;
}

// The ending is matched in any letter case, so NOTES.TXT is looked into as well. The content is
// taken from `path`, while the message names `input`.
std::string TextFileRefusal(const std::string& input, const std::string& path) {
    if (input == "-" || !EndsWithIgnoringCase(input, ".txt")) return {};
    if (RecogniseFile(path).format != FileFormat::Raw) return {};
    return FileProblem("cannot read", input,
                       "it is a text file, not an image; a raw image is named by its own file, "
                       "and its descriptor is read with it");
}

// Answers false whenever a time it needs cannot be had, such as that of a missing input or
// descriptor, so that in doubt the output does not count as made.
bool AlreadyMade(const BatchOptions& options, const Job& job) {
    // A copy of a stream, or a stream written in place, has no time to compare.
    if (job.output.empty() || job.streamOutput || job.input != job.shownInput) return false;
    const std::optional<timespec> input = ChangedAt(job.input);
    if (!input) return false;
    timespec newestSource = *input;
    // With a size in the options the descriptor's time is not looked at. Otherwise the later of
    // the two counts: an image from 10:00 with a descriptor from 10:05 needs outputs from 10:05 or
    // after.
    if (!options.size && RecogniseFile(job.input).format == FileFormat::Raw) {
        const std::optional<timespec> descriptor = ChangedAt(DescriptorNameForOpen(job.input));
        if (!descriptor) return false;
        if (!NotOlder(newestSource, *descriptor)) newestSource = *descriptor;
    }
    std::vector<std::string> made{job.output};
    const std::optional<FileFormat> written =
        job.outputFormat ? job.outputFormat : OutputFormatOf(job.output);
    if (options.verb != Verb::Histogram && written == FileFormat::Raw) {
        made.push_back(ReplaceExtension(job.output, ".txt"));
    }
    // Every file of the output must pass: a raw output whose descriptor is gone does not count as
    // made. An equal time is new enough.
    return std::all_of(made.begin(), made.end(), [&newestSource](const std::string& path) {
        const std::optional<timespec> changed = ChangedAt(path);
        return changed && NotOlder(*changed, newestSource);
    });
}

}  // namespace vesk::batch
