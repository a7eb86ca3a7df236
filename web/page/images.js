// The images the page holds, in the order they were given. Each keeps its
// bytes (so that a change of option runs it again) and its result; removing
// one lets both go.

let nextId = 1;
const images = [];

// A new image, before its bytes are read: { id, name, fileName, bytes,
// result }. `name` is what the page calls it ("archive.zip: folder/A.D88"
// for one from an archive), `fileName` the file's own name ("A.D88"),
// which names what is saved of it. An image from an archive takes the
// archive's place, before the image that followed it (`before`).
export function addImage(name, { fileName = name, before = null } = {}) {
  const image = { id: nextId++, name, fileName, bytes: null, result: null, removed: false };
  const at = before ? images.indexOf(before) : -1;
  images.splice(at >= 0 ? at : images.length, 0, image);
  return image;
}

// The image after `image` in the order given, or null.
export function imageAfter(image) {
  const at = images.indexOf(image);
  return at >= 0 ? images[at + 1] ?? null : null;
}

export function removeImage(image) {
  const at = images.indexOf(image);
  if (at >= 0) images.splice(at, 1);
  image.removed = true;
  image.bytes = null;
  image.result = null;
}

export const loadedImages = () => images.filter((image) => image.bytes);

// The image shown after `image`, or before it when it is the last.
export function neighbourOf(image) {
  const at = images.indexOf(image);
  return images[at + 1] ?? images[at - 1] ?? null;
}
