#pragma once
// Helpers shared by the Win32 sources of the platform layer; not part of the platform interface.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>

#include "platform/names.h"
