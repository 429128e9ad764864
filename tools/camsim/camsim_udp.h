// UDP port 8030: serves video datagrams to every requester (address and port)
// whose video requests keep coming, until it sends a stop or falls silent for
// two seconds. Each frame is cut into packets and paced out over most of the
// frame interval in bursts about a millisecond apart, as the camera does.
#pragma once

#include "camsim.h"
#include "camsim_counters.h"
#include "camsim_feed.h"

struct CamsimUdp;

// Binds UDP port 8030 on the options' address. Null (printed) on failure.
CamsimUdp* camsim_udp_create(const CamsimOptions& options, CamsimFeed* feed, CamsimCounters* counters);
bool camsim_udp_start(CamsimUdp* udp);
void camsim_udp_stop(CamsimUdp* udp);
void camsim_udp_join(CamsimUdp* udp);
// Closes the socket and frees the service.
void camsim_udp_destroy(CamsimUdp* udp);
