#include "tcp_parser.h"
