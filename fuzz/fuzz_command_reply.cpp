// Feeds arbitrary datagrams to the command channel's reply handling: the
// match on magic and code, the resolution list of a code-9 reply, and the
// text the settings dialog makes of that list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_wire.h"
#include "settings_actions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of the datagram's exact length, so that ASan sees any read past it.
  size_t length = size < COMMAND_REPLY_SIZE ? size : COMMAND_REPLY_SIZE;
  auto* reply = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
  if (length > 0) std::memcpy(reply, data, length);

  for (uint16_t code = 0; code <= 10; code++) {
    if (command_reply_matches(reply, length, code) && (length < 12 || reply[10] != code || reply[11] != 0)) abort();
  }
  ResolutionList list;
  int count = command_parse_resolutions(reply, length, &list);
  if (count < 0 || count > 16 || list.count != count) abort();
  for (int k = 0; k < count; k++) {
    const ResolutionEntry& e = list.entries[k];
    if (e.width < 0 || e.width > 65535 || e.height < 0 || e.height > 65535 || e.fps < 0 || e.fps > 255) abort();
  }
  if (count > 0) {
    std::string text = settings_resolution_text(&list);
    if (text.size() >= 512) abort();
  }
  std::free(reply);
  return 0;
}
