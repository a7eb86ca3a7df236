/* The floor of the speed benchmark: the work any extraction of an image must
 * do, and nothing else. It reads the image once, in 64 KiB pieces, then makes
 * the directories and files that a manifest lists, writing each file in one
 * write from the last piece read.
 *   floor IMAGE MANIFEST
 * Manifest lines: "D path" for a directory, "F size path" for a file. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s IMAGE MANIFEST\n", argv[0]);
    return 2;
  }
  int image = open(argv[1], O_RDONLY);
  if (image < 0) return 1;
  static char bytes[64 * 1024];
  while (read(image, bytes, sizeof bytes) > 0) {
  }
  close(image);

  FILE* manifest = fopen(argv[2], "r");
  if (manifest == NULL) return 1;
  char line[4096];
  while (fgets(line, sizeof line, manifest) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == 'D') {
      if (mkdir(line + 2, 0777) != 0) return 1;
      continue;
    }
    char* path;
    size_t size = strtoul(line + 2, &path, 10);
    int file = open(path + 1, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0) return 1;
    if (size > sizeof bytes || write(file, bytes, size) != (ssize_t)size) return 1;
    close(file);
  }
  fclose(manifest);
  return 0;
}
