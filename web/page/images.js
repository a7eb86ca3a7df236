// The images the page holds, in the order they were given. Each keeps its
// bytes (so that a change of option runs it again) and its result; removing
// one lets both go.

let nextId = 1;
const images = [];

// A new image, before its bytes are read: { id, name, bytes, result }.
export function addImage(name) {
  const image = { id: nextId++, name, bytes: null, result: null, removed: false };
  images.push(image);
  return image;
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
