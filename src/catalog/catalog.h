// The all-games launcher's data: which games of the catalog were built here before.
#pragma once

#include <string>

// Whether the saved state of a repository ("owner/name") records a successful build.
bool built(const std::string& repo);
