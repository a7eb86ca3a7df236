#include "extract/extraction.h"

#include <cstring>
#include <optional>
#include <string>

namespace d88 {

std::string WhyNotAnImage(const D88Image& image) {
  if (image.DiskCount() > 0) return "";
  const D88Image::IndexEnd& end = image.EndOfIndex();
  if (end.reason == D88Image::IndexEnd::kSizeBelowHeader) {
    return "its first disk's size field is " + std::to_string(end.sizeField.value_or(0)) +
           ", less than the 688 bytes of a disk header";
  }
  return "it is shorter than a disk header, 688 bytes";
}

void Extraction::CheckReads(int32_t disk) {
  if (const int error = image.TakeReadError()) {
    diagnostics.Failure("%03d: cannot read the image: %s", static_cast<int>(disk),
                        std::strerror(error));
  }
}

void Extraction::CheckDisk(int32_t disk) {
  // A download cut short, or a disk whose size field points past the image:
  // what is there was extracted, but not the whole disk.
  if (const uint64_t missing = image.BytesMissingFromDisk()) {
    diagnostics.Failure("%03d: the image ends %llu bytes before this disk does",
                        static_cast<int>(disk), static_cast<unsigned long long>(missing));
  }
  CheckReads(disk);
}

int Extraction::ExtractAllDisks(bool makeDirs) {
  const int32_t diskCount = image.DiskCount();
  CheckReads(diskCount);
  for (int32_t i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    output.BeginDisk(i);
    observer.OnDisk(i);
    char directoryName[12];
    std::snprintf(directoryName, sizeof directoryName, "%03d", static_cast<int>(i));
    // A disk whose directory cannot be made or entered gets no heading and
    // no files, but is still checked against the image.
    if (!makeDirs || output.EnterDiskDirectory(directoryName)) {
      if (makeDirs) {
        report.Print("\n[%s] -> %s\n", report.DiskText(image.DiskName()).c_str(), directoryName);
      } else {
        report.Print("\n[%s]\n", report.DiskText(image.DiskName()).c_str());
      }
      extractor.ExtractDisk(i);
      output.UseBaseDirectory();
    }
    CheckDisk(i);
    observer.OnDiskEnd();
  }

  const D88Image::IndexEnd& end = image.EndOfIndex();
  if (end.reason == D88Image::IndexEnd::kFull) {
    // The index holds 64 disks, as the format's readers always have; the
    // disks after them are not read, and that is a run that did not do
    // everything the image asks.
    const int lastDisk = layout::kMaxDisks - 1;
    if (const std::optional<uint64_t> after = image.BytesAfterIndex()) {
      diagnostics.Failure("the image goes on %llu bytes after disk %03d; only %d disks are read",
                          static_cast<unsigned long long>(*after), lastDisk, layout::kMaxDisks);
    } else {
      diagnostics.Failure("the image goes on after disk %03d; only %d disks are read", lastDisk,
                          layout::kMaxDisks);
    }
  } else if (end.reason == D88Image::IndexEnd::kSizeBelowHeader) {
    diagnostics.Note(
        "%03d: the disk's size field is %lu, less than its own 688-byte header; the "
        "image is taken to end there",
        static_cast<int>(diskCount), static_cast<unsigned long>(end.sizeField.value_or(0)));
  } else if (end.reason == D88Image::IndexEnd::kEndOfImage && end.trailingBytes != 0) {
    // Bytes after the last disk, too few for a header: a tail some writers
    // leave, or a download cut inside the next disk's header, which its
    // size field tells when it is there.
    const unsigned long long trailing = end.trailingBytes;
    if (end.sizeField && *end.sizeField >= layout::kDiskHeaderSize) {
      diagnostics.Failure(
          "%03d: the image ends %llu bytes into this disk's header, whose size field is %lu: the "
          "image is cut short and the disk is not read",
          static_cast<int>(diskCount), trailing, static_cast<unsigned long>(*end.sizeField));
    } else {
      diagnostics.Note("the last %llu bytes of the image, fewer than a disk header, were not read",
                       trailing);
    }
  }

  // Checked last, so the report's final lines count too. A reader that goes
  // away (`| head`) ends the run by SIGPIPE before this, as for any filter.
  if (const int reportError = report.Finish()) {
    diagnostics.Failure("cannot write the report: %s", std::strerror(reportError));
  }
  return diagnostics.Failed() ? kStatusIncomplete : kStatusDone;
}

}  // namespace d88
