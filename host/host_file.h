// The few calls on host files that differ between platforms, for reading the
// image: one implementation per platform (host_file_posix.cc,
// host_file_windows.cc), chosen by the build.
#ifndef D88EXTRACT_HOST_HOST_FILE_H_
#define D88EXTRACT_HOST_HOST_FILE_H_

#include <cstdint>
#include <cstdio>
#include <optional>

namespace d88::hostfile {

// Opens `path` (UTF-8 on Windows) for binary reading; null on failure.
std::FILE* OpenForReading(const char* path);
// Standard input, opened anew for binary reading; null on failure.
std::FILE* OpenStandardInput();
// Moves to absolute `offset`, with 64-bit file positions on every host.
// False, with errno set, when the stream cannot seek.
bool SeekTo(std::FILE* file, uint64_t offset);
// The file's length as it is now, where the host can tell.
std::optional<uint64_t> LengthOf(std::FILE* file);
// A new temporary file open for binary reading and writing that is removed
// by the host when it is closed, or when the process ends however it ends;
// null, with errno set, when none can be made.
std::FILE* OpenScratchFile();

}  // namespace d88::hostfile

#endif  // D88EXTRACT_HOST_HOST_FILE_H_
