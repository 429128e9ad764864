// TCP port 7060: serves up to 16 connections at once, each on a thread of its
// own, sending every new frame unasked between "BoundaryS" and "BoundaryE". A JPEG payload gets 0 to 14
// trailing bytes behind its end marker (never 0xFF, so they can't form a
// second FF D9, and never "B", so they can't start a false marker). A new
// connection begins with the newest frame; a reader that falls behind gets the
// newest frame whenever it is ready for the next one.
#pragma once

#include "camsim.h"
#include "camsim_counters.h"
#include "camsim_feed.h"

struct CamsimTcp;

// Binds and listens on TCP port 7060 of the options' address (with
// SO_REUSEADDR). Null (printed) on failure.
CamsimTcp* camsim_tcp_create(const CamsimOptions& options, CamsimFeed* feed, CamsimCounters* counters);
bool camsim_tcp_start(CamsimTcp* tcp);
void camsim_tcp_stop(CamsimTcp* tcp);
void camsim_tcp_join(CamsimTcp* tcp);
// Closes the sockets and frees the service.
void camsim_tcp_destroy(CamsimTcp* tcp);
