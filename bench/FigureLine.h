#pragma once
// The one line each benchmark prints for each of its figures, beside its own table, from which
// run-all.sh makes the table of every figure:
//   figure<TAB>what<TAB>measured<TAB>goal<TAB>met|MISSED|-
// The measured field is the figure as it is read (a ratio, a size) with its parts in brackets.

#include <cstdio>
#include <string>

namespace vesk::bench {

inline void PrintFigureLine(const std::string& what, const std::string& measured,
                            const std::string& goal, const char* verdict) {
    std::printf("figure\t%s\t%s\t%s\t%s\n", what.c_str(), measured.c_str(), goal.c_str(), verdict);
    std::fflush(stdout);
}

// "2.31 (12.500 / 5.411)", a number with the two it comes from.
inline std::string RatioText(double ratio, double work, double baseline, const char* unit = "") {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f (%.3f%s / %.3f%s)", ratio, work, unit, baseline, unit);
    return text;
}

inline std::string NumberText(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

inline const char* VerdictOf(bool met) { return met ? "met" : "MISSED"; }

}  // namespace vesk::bench
