// Text conversions that the Windows backends share: the program holds paths
// in UTF-8 and hands Windows UTF-16.
#ifndef D88EXTRACT_IMAGE_WINDOWS_UNICODE_H_
#define D88EXTRACT_IMAGE_WINDOWS_UNICODE_H_

#include <windows.h>

#include <string>

namespace d88::windows {

// Converts in two calls: the first, with no buffer, gets the length in UTF-16 units, and the
// second fills a string of exactly that length. The input is passed by count rather than by
// terminator, so zero bytes inside it are converted too and no terminator is added. Empty input,
// or a failed length query, gives an empty string.
inline std::wstring Decode(const std::string& text, UINT codePage, DWORD flags = 0) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
  return wide;
}

// Works like Decode in the other direction, with no flags and no default character; a failed
// conversion gives an empty string.
inline std::string Encode(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

// The UTF-8 forms that paths pass through on their way to and from Windows.
inline std::wstring FromUtf8(const std::string& text) { return Decode(text, CP_UTF8); }
inline std::string ToUtf8(const std::wstring& wide) { return Encode(wide, CP_UTF8); }

}  // namespace d88::windows

#endif  // D88EXTRACT_IMAGE_WINDOWS_UNICODE_H_
