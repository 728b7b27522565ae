// The descriptor reader over arbitrary text: the first two integers as "%d %d" reads them,
// counts beyond the 32-bit range refused rather than clamped, and the file reader agreeing with
// the text reader on the same bytes.

#include <clocale>
#include <string>

#include "FuzzSupport.h"
#include "References.h"
#include "core/formats/RawImage.h"

namespace {

using vesk::DescriptorResult;
using vesk::DescriptorStatus;

void CheckParse(std::string_view text, const DescriptorResult& result) {
    const vesk::fuzz::ExpectedInteger lines = vesk::fuzz::ExpectInteger(text, 0);
    const vesk::fuzz::ExpectedInteger columns =
        lines.found ? vesk::fuzz::ExpectInteger(text, lines.end) : vesk::fuzz::ExpectedInteger{};

    VESK_FUZZ_CHECK(result.status != DescriptorStatus::Missing);
    VESK_FUZZ_CHECK(result.status != DescriptorStatus::Unreadable);
    VESK_FUZZ_CHECK((result.status == DescriptorStatus::Read) == result.reason.empty());

    if (!lines.found) {
        VESK_FUZZ_CHECK(result.status == DescriptorStatus::Malformed);
    } else if (!lines.inRange) {
        VESK_FUZZ_CHECK(result.status == DescriptorStatus::OutOfRange);
    } else if (!columns.found) {
        VESK_FUZZ_CHECK(result.status == DescriptorStatus::Malformed);
    } else if (!columns.inRange) {
        VESK_FUZZ_CHECK(result.status == DescriptorStatus::OutOfRange);
    } else {
        VESK_FUZZ_CHECK(result.status == DescriptorStatus::Read);
        VESK_FUZZ_CHECK(result.lines == lines.value);
        VESK_FUZZ_CHECK(result.columns == columns.value);
    }
}

void CheckSameOutcome(const DescriptorResult& a, const DescriptorResult& b) {
    VESK_FUZZ_CHECK(a.status == b.status);
    if (a.status == DescriptorStatus::Read) {
        VESK_FUZZ_CHECK(a.lines == b.lines);
        VESK_FUZZ_CHECK(a.columns == b.columns);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing in the reader may depend on the C locale; run under one that writes numbers
    // differently where the machine has one.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DescriptorResult parsed = vesk::ParseDescriptor(text);
    CheckParse(text, parsed);

    // What the program writes, it reads back.
    if (parsed.status == DescriptorStatus::Read) {
        for (const std::string& written :
             {vesk::OpenDescriptorText(parsed.lines, parsed.columns),
              vesk::SaveDescriptorText(parsed.lines, parsed.columns)}) {
            const DescriptorResult again = vesk::ParseDescriptor(written);
            VESK_FUZZ_CHECK(again.status == DescriptorStatus::Read);
            VESK_FUZZ_CHECK(again.lines == parsed.lines);
            VESK_FUZZ_CHECK(again.columns == parsed.columns);
        }
    }

    // The file reader reads the first kDescriptorReadLimit bytes and must agree with the text
    // reader on them.
    const std::filesystem::path path = vesk::fuzz::ScratchFolder() / "descriptor.txt";
    vesk::fuzz::WriteScratchFile(path, vesk::fuzz::AsBytes(text));
    const DescriptorResult fromFile = vesk::ReadDescriptor(path);
    const std::string_view head = text.substr(0, vesk::kDescriptorReadLimit);
    CheckSameOutcome(fromFile, head.size() == text.size() ? parsed : vesk::ParseDescriptor(head));
    if (fromFile.status != DescriptorStatus::Read) {
        VESK_FUZZ_CHECK(vesk::fuzz::Mentions(fromFile.reason, path.string()));
    }
    return 0;
}
