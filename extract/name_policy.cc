/*
 * Turns a disk's name into one host file name. The POSIX form only keeps '/' out and maps "." and
 * ".." away. The Windows form also replaces forbidden characters and trims trailing spaces and
 * dots, then prefixes '_' to a reserved device name found in the trimmed result.
 */
#include "extract/name_policy.h"

#include <algorithm>

namespace d88 {

namespace {

bool IsWindowsForbidden(char16_t c) {
  if (c >= 0x01 && c <= 0x1F) return true;
  return std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

bool IsSuperscriptDigit(char16_t c) { return c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3'; }

// Windows reserves these names for devices whatever follows the first dot,
// and whatever spaces stand before it.
bool IsReservedDeviceName(const std::u16string& name) {
  // The stem ends at the first dot, so "con.txt.bak" gives "con", which is upper-cased to "CON"
  // and reserved.
  std::u16string stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(), AsciiUpper);
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") return true;
  // The console's input and output.
  if (stem == u"CONIN$" || stem == u"CONOUT$") return true;
  if (stem.size() != 4) return false;
  const std::u16string prefix = stem.substr(0, 3);
  const char16_t digit = stem[3];
  return (prefix == u"COM" || prefix == u"LPT") &&
         ((digit >= u'0' && digit <= u'9') || IsSuperscriptDigit(digit));
}

}  // namespace

std::string PosixFileName(const std::string& name) {
  if (name == ".") return "_";
  if (name == "..") return "__";
  std::string safe = name;
  std::replace(safe.begin(), safe.end(), '/', '_');
  return safe;
}

std::u16string WindowsFileName(const std::u16string& name) {
  if (name == u".") return u"_";
  if (name == u"..") return u"__";
  std::u16string safe = name;
  std::replace_if(safe.begin(), safe.end(), IsWindowsForbidden, u'_');
  while (!safe.empty() && (safe.back() == u' ' || safe.back() == u'.')) safe.pop_back();
  // A name of only spaces and dots, such as "...", is empty after trimming and becomes "_".
  if (safe.empty()) return u"_";
  // The check runs on the trimmed name, so "NUL " is caught as "NUL" and becomes "_NUL".
  if (IsReservedDeviceName(safe)) safe.insert(safe.begin(), u'_');
  return safe;
}

}  // namespace d88
