/* libzudared: the Vantel camera library.
 *
 * A flat C interface: start and stop the live preview, take its frames and
 * parameters. Every function returns 1 for success and 0 for failure or for
 * nothing there. The functions are meant to be called from one thread.
 */
#ifndef ZUDARED_H
#define ZUDARED_H

#include <stdint.h>

#if defined(ZUDARED_BUILD)
#define RV_API __attribute__((visibility("default")))
#else
#define RV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The camera's address as dotted IPv4 text, zero-terminated; empty means the
 * camera's default address 192.168.10.123. Set them before RV_StartPreview.
 * video_ip: both video transports; command_ip: the command channel. */
RV_API extern char video_ip[32];
RV_API extern char command_ip[32];

/* The size of the buffer RV_GetVideoFrame writes into; no frame is larger. */
#define RV_FRAME_BUFFER_SIZE 1536000

/* Starts the preview: both receive threads (TCP port 7060, UDP port 8030).
 * Returns 0 when a preview already exists or a thread could not be started;
 * after such a failure only RV_StopPreview leads back to a startable state. */
RV_API int RV_StartPreview(void);

/* Stops both receive threads (within about half a second), frees the frames
 * still queued and the preview. Does nothing without a preview. */
RV_API void RV_StopPreview(void);

/* Takes the oldest received frame: copies it into `buffer` (which must hold
 * RV_FRAME_BUFFER_SIZE bytes), writes its stamp and returns its size in bytes;
 * 0 when no frame is waiting or no preview exists (nothing written then). */
RV_API int RV_GetVideoFrame(unsigned char* buffer, int64_t* stamp);

/* The format code, width and height of the latest frame of either transport
 * (format 1, size 0 x 0 until the first frame). 0 without a preview. */
RV_API int RV_GetVideoParams(int* format, int* width, int* height);

/* Recording into an AVI file (Motion JPEG, frames stored as given), paced to
 * one picture per frame interval. These functions may be called from any
 * thread. */

/* Opens a recording into `path` (a full path; a file of that name is overwritten).
 * Returns 1 when a recording is open, also when one already was (it goes on,
 * `path` is ignored); 0 when the file cannot be created or another recording
 * holds it. The open file is locked (flock) until it is finished. A file that
 * reaches the AVI size limit (about 4 GiB) is finished and the recording goes
 * on in `path` with "_1", "_2" ... before its extension. A write that fails
 * ends the recording, with the file finished as far as it got. */
RV_API int RV_StartRecord(const char* path);

/* Video size and frame rate for the next RV_StartRecord; without this call
 * since the last stop the file's video stream stays undefined (all zero).
 * A positive `fps` sets the frame interval to 1000 / fps ms (at least 1). */
RV_API void RV_SetVideoParams(int width, int height, int fps);

/* Declares a PCM audio stream (no audio is written) in the next
 * RV_StartRecord's file; given again for each recording that needs it. */
RV_API void RV_SetAudioParams(int channels, int sample_rate, int bits_per_sample);

/* Offers one JPEG frame of `length` bytes to the open recording. Ignored
 * without a recording, for a null `data` or a negative `length`. */
RV_API void RV_AddVideoData(const unsigned char* data, int length);

/* Finishes the recording (the last frame is written once more) and closes
 * the file. Also clears the video and audio settings given with
 * RV_SetVideoParams and RV_SetAudioParams (with or without a recording), so
 * they must be given again before the next RV_StartRecord. */
RV_API void RV_StopRecord(void);

/* The command channel: changes the camera's settings over UDP port 50000 of
 * the address in command_ip. Open it with RV_InitSocket, send commands, close
 * it with RV_DeinitSocket. A command sends its request up to 10 times (the
 * network name 11 times), 100 ms apart, until the camera answers: about
 * 100 ms when it answers at once, about a second when it is silent. */

/* One supported resolution and the list RV_SendGetResolution returns. */
typedef struct ResolutionEntry {
  int32_t width;
  int32_t height;
  int32_t fps;
} ResolutionEntry;

typedef struct ResolutionList {
  uint8_t count; /* valid entries, 1 to 16 */
  ResolutionEntry entries[16];
} ResolutionList;

/* Opens the channel to command_ip (empty: the default address); an open
 * channel is closed first. Returns 1, or 0 when the socket can't be set up. */
RV_API int RV_InitSocket(void);

/* Closes the channel; does nothing more when it is closed. */
RV_API void RV_DeinitSocket(void);

/* Sets the camera's Wi-Fi network name, 1 to 32 bytes, sent without its
 * terminator. 1 when the camera confirmed; 0 when it did not, or at once,
 * with nothing sent, for a name of another length. */
RV_API int RV_SendSetSSID(const char* name);

/* Sets the camera's Wi-Fi password, 8 to 32 bytes; results as above. */
RV_API int RV_SendSetPassword(const char* password);

/* Clears the camera's Wi-Fi password. 1 when the camera confirmed, else 0. */
RV_API int RV_SendClearPass(void);

/* Reboots the camera. 1 when the camera confirmed, else 0. */
RV_API int RV_SendReboot(void);

/* Sets the video size (the low 16 bits of each value are sent, at 30 frames
 * per second). 1 when the camera confirmed, else 0. */
RV_API int RV_SendSetResolution(int width, int height);

/* The resolutions the camera supports, or null when no usable answer came.
 * The list is the caller's, to be released with free(). */
RV_API ResolutionList* RV_SendGetResolution(void);

#ifdef __cplusplus
}
#endif

#endif
