// The exported address buffers (zudared.h): the camera's address as the
// library's C clients set it. Only the exported functions of this folder read
// them; the objects behind them take their address as a parameter.
#include "zudared.h"

char video_ip[32];
char command_ip[32];
