// Framing of the camera's TCP byte stream.
#pragma once
