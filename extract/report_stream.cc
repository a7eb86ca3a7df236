#include "extract/report_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <string>

namespace d88 {

void ReportStream::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Every line of the report is far shorter than this.
  char text[512];
  const int printed = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (printed >= 0) Write(text, std::min(static_cast<size_t>(printed), sizeof text - 1));
}

void ReportStream::Write(const char* text, size_t length) {
  const bool written = display != nullptr ? display->Show(std::string(text, length))
                                          : std::fwrite(text, 1, length, stream) == length;
  if (!written && error == 0) error = errno != 0 ? errno : EIO;
}

namespace {

// Appends `value` in lower-case hexadecimal, at least `width` characters wide:
// padded with '0' or ' ' in front, as printf's %02x and %4x.
char* AppendHex(char* out, uint32_t value, int width, char pad) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = count; i < width; ++i) *out++ = pad;
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

}  // namespace

void ReportStream::PrintEntry(const char* name, unsigned startTrack, unsigned startSector,
                              unsigned endTrack, unsigned endSector, uint32_t entrySize,
                              uint32_t size) {
  // A name is at most 6 bytes (the entry's name field); longer ones would
  // simply make the line longer, as %-6s does.
  char line[128];
  char* out = line;
  size_t nameLength = 0;
  while (name[nameLength] != '\0' && nameLength < 64) *out++ = name[nameLength++];
  const size_t nameBytes = nameLength;
  for (; nameLength < 6; ++nameLength) *out++ = ' ';
  out = AppendText(out, "   START:");
  out = AppendHex(out, startTrack, 2, '0');
  *out++ = ' ';
  out = AppendHex(out, startSector, 2, '0');
  out = AppendText(out, "    END:");
  out = AppendHex(out, endTrack, 2, '0');
  *out++ = ' ';
  out = AppendHex(out, endSector, 2, '0');
  out = AppendText(out, "   ENTRYSIZE:");
  out = AppendHex(out, entrySize, 4, ' ');
  out = AppendText(out, "   SIZE:");
  out = AppendHex(out, size, 4, ' ');
  *out++ = '\n';
  if (display != nullptr) {
    // The name in the terminal's characters, padded as its bytes are.
    const std::string shown =
        DiskText(std::string(name, nameBytes)) + std::string(line + nameBytes, out);
    Write(shown.data(), shown.size());
    return;
  }
  Write(line, static_cast<size_t>(out - line));
}

int ReportStream::Finish() {
  if (std::fflush(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  // A flush made elsewhere (before an error message) may have failed: the
  // stream remembers that, though not why.
  if (std::ferror(stream) && error == 0) error = EIO;
  return error;
}

}  // namespace d88
