// Lexical path handling shared by every room: one cleanPath, one joinPath, and the two
// file-status predicates the detection and launch-script search rely on.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Whose rules a path follows. POSIX: "/" separates. Windows: "\" and "/" both separate, "\" is
// written, and a volume ("C:" or "\\host\share") stays in front of everything else.
enum class PathStyle { posix, windows };
#ifdef _WIN32
inline constexpr PathStyle hostPaths = PathStyle::windows;
#else
inline constexpr PathStyle hostPaths = PathStyle::posix;
#endif

// Redundant separators, "." and ".." removed lexically; no trailing separator; "" -> ".".
std::string cleanPath(std::string_view p);

// Joins the non-empty elements with the separator and cleans the result; all empty gives "".
std::string joinPath(std::initializer_list<std::string_view> parts);
template <class... P>
std::string joinPath(const P&... parts) { return joinPath({std::string_view(parts)...}); }

std::string baseName(std::string_view p);   // last element of the cleaned path
std::string dirName(std::string_view p);    // all but the last element, cleaned

bool isAbs(std::string_view p);
// Whether the cleaned path is the folder `outer` or lies below it, lexically: a ".." that climbs
// out of it is out, whatever is on the disk.
bool isWithin(std::string_view path, std::string_view outer);

// The same with a system's rules named: the program uses this system's (the calls above), the
// tests both.
std::string cleanPath(std::string_view p, PathStyle s);
std::string joinPathAs(PathStyle s, std::initializer_list<std::string_view> parts);
std::string baseName(std::string_view p, PathStyle s);
std::string dirName(std::string_view p, PathStyle s);
bool isAbs(std::string_view p, PathStyle s);

// The path exists (links followed) and is a folder. Any error gives false.
bool isDir(const std::string& p);
// The path exists (links followed) and is not a folder. Any error gives false.
bool fileExists(const std::string& p);
