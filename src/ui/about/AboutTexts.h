#pragma once
// The texts of the author and rights dialogs, in one place. They name this project itself; the
// addresses are on the domain reserved for examples, so no real mailbox is implied.

#include <string_view>

namespace vesk::about {

inline constexpr std::string_view kAuthorName = "The VESK maintainers";
inline constexpr std::string_view kLaboratory = "VESK Imaging Team [VIT]";
inline constexpr std::string_view kInstitution = "VESK project, VESK, Open Source, Internet";
inline constexpr std::string_view kContactAddress = "vesk@example.org";
inline constexpr std::string_view kSecondContactAddress = "vesk-team@example.org";

inline constexpr std::string_view kRightsHolderAbbreviation = "VESK";
inline constexpr std::string_view kRightsHolderName = "The VESK Open Source Project";
inline constexpr std::string_view kRightsHolderPlace = "Internet, Worldwide";

}  // namespace vesk::about
