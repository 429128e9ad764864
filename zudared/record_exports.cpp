// The exported recording functions over the library's default Recorder.
#include "shell.h"
#include "zudared.h"

// As a function-local static, one recorder is built on first use and shared by every RV_ recording
// call.
Recorder& zudared_recorder() {
  static Recorder recorder;
  return recorder;
}

extern "C" {

// start's result goes to the C caller unchanged; the calls below also forward their arguments as
// they are.
int RV_StartRecord(const char* path) { return zudared_recorder().start(path); }

void RV_SetVideoParams(int width, int height, int fps) { zudared_recorder().set_video_params(width, height, fps); }

void RV_SetAudioParams(int channels, int sample_rate, int bits_per_sample) {
  zudared_recorder().set_audio_params(channels, sample_rate, bits_per_sample);
}

void RV_AddVideoData(const unsigned char* data, int length) { zudared_recorder().add_frame(data, length); }

void RV_StopRecord(void) { zudared_recorder().stop(); }

}  // extern "C"
