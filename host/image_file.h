// The image as the host holds it: a file, or a stream that cannot seek.
#ifndef D88EXTRACT_HOST_IMAGE_FILE_H_
#define D88EXTRACT_HOST_IMAGE_FILE_H_

#include <memory>

#include "image/image_source.h"

namespace d88 {

// Opens the image at `path` (UTF-8 on Windows) for reading. A file is read
// where it stands; a stream that cannot seek (a pipe, a FIFO, a process
// substitution) is copied into an unlinked temporary file as far as reads
// reach, so it can be read out of order exactly as a file. Null when the
// path cannot be opened, or a stream's temporary file cannot be made.
std::unique_ptr<ImageSource> OpenImageFile(const char* path);

}  // namespace d88

#endif  // D88EXTRACT_HOST_IMAGE_FILE_H_
