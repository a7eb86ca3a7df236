/*
 * Converts text between UTF-8 or a code page and the UTF-16 that Windows calls take, decodes disk
 * entry names one code page 932 character at a time, and turns a system error code into a short
 * UTF-8 message. Decode and Encode each make two conversion calls: the first measures the result,
 * the second fills a string of exactly that size.
 */
#include "host/text_windows.h"

namespace d88::windows {

std::wstring Decode(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  // A conversion that fails, or has nothing to give, yields an empty string rather than an error,
  // so a caller cannot tell failure from empty input.
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Encode(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::u16string DecodeDiskName(const std::string& bytes) {
  std::u16string decoded;
  for (size_t i = 0; i < bytes.size();) {
    const BYTE lead = static_cast<BYTE>(bytes[i]);
    // A lead byte in the last position is tried alone; when the call does not give exactly one
    // wide character, only that byte becomes '_' and decoding goes on from the next byte.
    const int length = IsDBCSLeadByteEx(kDiskCodePage, lead) && i + 1 < bytes.size() ? 2 : 1;
    wchar_t character[2];
    if (MultiByteToWideChar(kDiskCodePage, MB_ERR_INVALID_CHARS, bytes.data() + i, length,
                            character, 2) == 1) {
      decoded.push_back(static_cast<char16_t>(character[0]));
      i += static_cast<size_t>(length);
    } else {
      decoded.push_back(u'_');
      ++i;
    }
  }
  return decoded;
}

std::string ErrorText(DWORD error) {
  // In UTF-8, as the paths beside it in a message, whatever the ANSI code
  // page: a German or Japanese system's text then reads right on a console.
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? ToUtf8(std::wstring(buffer, length))
                                                     : "error " + std::to_string(error);
  LocalFree(buffer);
  // A system text such as "Access is denied.\r\n" ends up as "Access is denied".
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace d88::windows
