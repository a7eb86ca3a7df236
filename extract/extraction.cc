#include "extract/extraction.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace d88 {

namespace {

// "1 byte", "2 bytes".
std::string ByteCount(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// "track 3", "tracks 3, 7-9": the tracks in order, runs joined.
std::string TrackList(const std::vector<int32_t>& tracks) {
  std::string text = tracks.size() == 1 ? "track " : "tracks ";
  for (size_t i = 0; i < tracks.size();) {
    size_t last = i;
    while (last + 1 < tracks.size() && tracks[last + 1] == tracks[last] + 1) ++last;
    if (i != 0) text += ", ";
    text += std::to_string(tracks[i]);
    if (last != i) text += "-" + std::to_string(tracks[last]);
    i = last + 1;
  }
  return text;
}

}  // namespace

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
    diagnostics.Failure("%s: cannot read the image: %s", output.ShownDisk(disk).c_str(),
                        std::strerror(error));
  }
}

void Extraction::CheckHeader(int32_t disk) {
  // What the rest of the disk's messages follow from: a lost track-table
  // entry is a track whose files are lost, a lost media type leaves the 2DD
  // system area unknown, and the name stops where it was lost.
  const D88Image::HeaderLoss& lost = image.LostFromHeader();
  if (lost.bytes == 0) return;
  std::string unknown;
  auto add = [&unknown](const std::string& what) {
    unknown += (unknown.empty() ? "" : ", ") + what;
  };
  if (lost.nameFrom) {
    add(*lost.nameFrom == 0 ? "the name" : "the name after its first " + ByteCount(*lost.nameFrom));
  }
  if (lost.mediaType) add("the media type");
  if (!lost.tracks.empty()) {
    add(std::string(lost.tracks.size() == 1 ? "the offset of " : "the offsets of ") +
        TrackList(lost.tracks));
  }
  if (lost.unusedBytes != 0) add(ByteCount(lost.unusedBytes) + " the reader does not use");
  diagnostics.Failure("%s: the disk's header could not be read whole; unknown: %s",
                      output.ShownDisk(disk).c_str(), unknown.c_str());
}

void Extraction::CheckDisk(int32_t disk) {
  // A download cut short, or a disk whose size field points past the image:
  // what is there was extracted, but not the whole disk.
  if (const uint64_t missing = image.BytesMissingFromDisk()) {
    diagnostics.Failure("%s: the image ends %s before this disk does",
                        output.ShownDisk(disk).c_str(), ByteCount(missing).c_str());
  }
  CheckReads(disk);
}

int Extraction::ExtractAllDisks(bool makeDirs) {
  const int32_t diskCount = image.DiskCount();
  output.SetDiskDirectories(makeDirs);
  for (int32_t i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    output.BeginDisk(i);
    observer.OnDisk(i);
    CheckHeader(i);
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
    const std::string place = output.ShownImage();
    if (const std::optional<uint64_t> after = image.BytesAfterIndex()) {
      diagnostics.Failure("%sthe image goes on %llu bytes after disk %03d; only %d disks are read",
                          place.c_str(), static_cast<unsigned long long>(*after), lastDisk,
                          layout::kMaxDisks);
    } else {
      diagnostics.Failure("%sthe image goes on after disk %03d; only %d disks are read",
                          place.c_str(), lastDisk, layout::kMaxDisks);
    }
  } else if (end.reason == D88Image::IndexEnd::kReadError) {
    // Where the next disk lies is unknown, so nothing from here is a disk.
    const std::string cause = std::strerror(end.readError != 0 ? end.readError : EIO);
    if (end.bytesNotRead) {
      diagnostics.Failure(
          "%s: the size field of the disk's header could not be read (%s): the %s of the "
          "image from there on are not read",
          output.ShownDisk(diskCount).c_str(), cause.c_str(), ByteCount(*end.bytesNotRead).c_str());
    } else {
      diagnostics.Failure(
          "%s: the size field of the disk's header could not be read (%s): the rest of the "
          "image is not read",
          output.ShownDisk(diskCount).c_str(), cause.c_str());
    }
  } else if (end.reason == D88Image::IndexEnd::kSizeBelowHeader) {
    diagnostics.Note(
        "%s: the disk's size field is %lu, less than its own 688-byte header; the "
        "image is taken to end there",
        output.ShownDisk(diskCount).c_str(), static_cast<unsigned long>(end.sizeField.value_or(0)));
  } else if (end.reason == D88Image::IndexEnd::kEndOfImage && end.trailingBytes != 0) {
    // Bytes after the last disk, too few for a header: a tail some writers
    // leave, or a download cut inside the next disk's header, which its
    // size field tells when it is there.
    const unsigned long long trailing = end.trailingBytes;
    if (end.sizeField && *end.sizeField >= layout::kDiskHeaderSize) {
      diagnostics.Failure(
          "%s: the image ends %llu bytes into this disk's header, whose size field is %lu: the "
          "image is cut short and the disk is not read",
          output.ShownDisk(diskCount).c_str(), trailing,
          static_cast<unsigned long>(*end.sizeField));
    } else {
      diagnostics.Note("%sthe last %s of the image, fewer than a disk header, %s not read",
                       output.ShownImage().c_str(), ByteCount(trailing).c_str(),
                       trailing == 1 ? "was" : "were");
    }
  }

  if (end.reason != D88Image::IndexEnd::kReadError && end.readError != 0) {
    // Bytes of what followed the last disk were lost too.
    diagnostics.Failure("%s: cannot read the image: %s", output.ShownDisk(diskCount).c_str(),
                        std::strerror(end.readError));
  }

  // Checked last, so the report's final lines count too. A reader that goes
  // away (`| head`) ends the run by SIGPIPE before this, as for any filter.
  if (const int reportError = report.Finish()) {
    diagnostics.Failure("cannot write the report: %s", std::strerror(reportError));
  }
  return diagnostics.Failed() ? kStatusIncomplete : kStatusDone;
}

}  // namespace d88
