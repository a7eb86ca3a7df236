// How a name from a disk's directory becomes one file name on the host: never
// a path, never a name the host would take for something else. Pure
// functions, so the rules of every host are tested on every host.
#ifndef D88EXTRACT_EXTRACT_NAME_POLICY_H_
#define D88EXTRACT_EXTRACT_NAME_POLICY_H_

#include <string>

namespace d88 {

// POSIX hosts take the name's bytes as they are, except that '/' becomes
// '_', and the names "." and ".." become "_" and "__".
std::string PosixFileName(const std::string& name);

// Windows, for a name already decoded from code page 932 into UTF-16 (a
// byte that is not code page 932 decodes to '_'):
//  - "." and ".." become "_" and "__", as on POSIX;
//  - \ / : * ? " < > | and the control characters U+0001 to U+001F become
//    '_' (a ':' would put the data into an alternate stream on NTFS);
//  - trailing spaces and dots are dropped, as Windows itself drops them, and
//    a name left empty becomes "_";
//  - a reserved device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to
//    COM9, LPT0 to LPT9, the digits also as superscripts), in any case, with
//    or without an extension, gets a leading '_': writing to NUL would lose
//    the data and writing to CON would print it.
std::u16string WindowsFileName(const std::u16string& name);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_NAME_POLICY_H_
