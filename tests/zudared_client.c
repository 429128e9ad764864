/* A program of someone else's, built against the installed libzudared with
 * pkg-config: C99, the header alone, the library by its SONAME. It only
 * calls what sends nothing (or sends to the loopback address it is given). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zudared.h>

#define CHECK(condition)                                  \
  do {                                                    \
    if (!(condition)) {                                   \
      fprintf(stderr, "zudared_client: %s\n", #condition); \
      return 1;                                           \
    }                                                     \
  } while (0)

int main(int argc, char** argv) {
  int format = -1, width = -1, height = -1;
  unsigned char* buffer;
  int64_t stamp = 0;
  if (argc != 2 || strncmp(argv[1], "127.", 4) != 0) {
    fprintf(stderr, "usage: zudared_client 127.x.x.x\n");
    return 2;
  }
  snprintf(video_ip, sizeof video_ip, "%s", argv[1]);
  snprintf(command_ip, sizeof command_ip, "%s", argv[1]);

  /* Without a preview: nothing there. */
  CHECK(RV_GetVideoParams(&format, &width, &height) == 0);
  buffer = malloc(RV_FRAME_BUFFER_SIZE);
  CHECK(buffer != NULL);
  CHECK(RV_GetVideoFrame(buffer, &stamp) == 0);

  /* A preview of a camera that is not there starts and stops. */
  CHECK(RV_StartPreview() == 1);
  CHECK(RV_GetVideoParams(&format, &width, &height) == 1);
  CHECK(format == 1 && width == 0 && height == 0);
  RV_StopPreview();

  /* Input outside the rules is refused before anything is sent. */
  CHECK(RV_InitSocket() == 1);
  CHECK(RV_SendSetSSID("") == 0);
  CHECK(RV_SendSetPassword("short") == 0);
  RV_DeinitSocket();

  free(buffer);
  printf("zudared_client: ok\n");
  return 0;
}
