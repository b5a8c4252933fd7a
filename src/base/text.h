// Small text operations over UTF-8: Unicode simple case mapping and white-space trimming.
#pragma once

#include <string>
#include <string_view>

// Lower-cases every letter (Unicode simple mapping); bytes that are not valid UTF-8 stay as they are.
std::string toLower(std::string_view s);
// Upper-cases the first character only (Unicode simple mapping).
std::string upperFirst(std::string_view s);
// Removes white space (ASCII and Unicode spaces) from both ends.
std::string_view trimSpace(std::string_view s);
