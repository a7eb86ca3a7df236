// The image the extraction's worker extracts once when it starts, before
// a person's image comes: V8 compiles a WebAssembly function only when it
// is first called, and optimises it only once it has run a while, so a
// fresh worker's first image took 60 to 150 ms where the same image took
// about 23 ms after it. Four disks made like the common ones: 2 sides of 82
// cylinders, 16 sectors of 256 bytes a track, the directory on track 1
// (16-byte entries: the name, the offset of the file's last byte at 10,
// its first and last sector at 12 and 14), listing 160 files of 10 sectors
// each, from track 2 on. Every file is whole: the run takes the paths a
// good disk takes, as most are.
const TRACKS = 164;
const SECTOR_BYTES = 256;
const RECORD_BYTES = 16 + SECTOR_BYTES;
const TRACK_BYTES = 16 * RECORD_BYTES;
const HEADER_BYTES = 688;
export const WARM_UP_DISKS = 4;
export const WARM_UP_FILES = 160;

function warmUpDisk(index) {
  const disk = new Uint8Array(HEADER_BYTES + TRACKS * TRACK_BYTES);
  const view = new DataView(disk.buffer);
  disk.set([0x57, 0x41, 0x52, 0x4d, 0x20, 0x30 + index]);  // "WARM 0"
  view.setUint32(0x1c, disk.length, true);
  for (let t = 0; t < TRACKS; ++t) {
    view.setUint32(0x20 + 4 * t, HEADER_BYTES + t * TRACK_BYTES, true);
    for (let r = 1; r <= 16; ++r) {
      const record = HEADER_BYTES + t * TRACK_BYTES + (r - 1) * RECORD_BYTES;
      disk.set([t >> 1, t & 1, r, 1], record);
      view.setUint16(record + 4, 16, true);
      view.setUint16(record + 14, SECTOR_BYTES, true);
      disk.fill(t === 1 ? 0xff : t + r, record + 16, record + RECORD_BYTES);
    }
  }
  for (let j = 0; j < WARM_UP_FILES; ++j) {
    const at = HEADER_BYTES + TRACK_BYTES + (j >> 4) * RECORD_BYTES + 16 + (j % 16) * 16;
    const first = 32 + 10 * j;  // counted from track 0's first sector
    const last = first + 9;
    disk.fill(0, at, at + 16);
    disk.set([0x46, 0x30 + Math.floor(j / 100), 0x30 + (Math.floor(j / 10) % 10), 0x30 + (j % 10)], at);  // F000
    view.setUint16(at + 10, 10 * SECTOR_BYTES - 1 - (j % 7), true);
    disk.set([first >> 4, (first & 15) + 1, last >> 4, (last & 15) + 1], at + 12);
  }
  return disk;
}

export function warmUpImage() {
  const disks = Array.from({ length: WARM_UP_DISKS }, (_, index) => warmUpDisk(index));
  const image = new Uint8Array(disks.reduce((sum, disk) => sum + disk.length, 0));
  disks.reduce((at, disk) => (image.set(disk, at), at + disk.length), 0);
  return image;
}
