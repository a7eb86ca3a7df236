// Text on Windows: the program holds paths in UTF-8 and hands Windows UTF-16;
// disk names are code page 932; error texts are the system's own. The tests
// use these too, so that they expect what the program prints.
#ifndef D88EXTRACT_HOST_TEXT_WINDOWS_H_
#define D88EXTRACT_HOST_TEXT_WINDOWS_H_

#include <windows.h>

#include <string>

namespace d88::windows {

// Entry names are code page 932 (Shift-JIS) bytes, whatever code page the
// user's Windows runs in.
inline constexpr UINT kDiskCodePage = 932;

std::wstring Decode(const std::string& text, UINT codePage);
std::string Encode(const std::wstring& wide, UINT codePage);
inline std::wstring FromUtf8(const std::string& text) { return Decode(text, CP_UTF8); }
inline std::string ToUtf8(const std::wstring& wide) { return Encode(wide, CP_UTF8); }

// A disk's name bytes decoded from code page 932 one character at a time, so
// that a byte that is not code page 932 (a lead byte without its trail byte,
// an unassigned code) becomes '_' alone and the bytes after it still decode.
// A second byte 0x5C, as in ソ or 表, is part of its character, never a
// separator.
std::u16string DecodeDiskName(const std::string& bytes);

// The system's own text for an error, in UTF-8, without its line end and
// full stop, to fit the program's messages.
std::string ErrorText(DWORD error);

}  // namespace d88::windows

#endif  // D88EXTRACT_HOST_TEXT_WINDOWS_H_
