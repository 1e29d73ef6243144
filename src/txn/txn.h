#pragma once
// Every road of the approval transactions at once, for the tests and fuzz targets that drive
// several of them. The library's own files include the narrow header of the road they use.

#include "txn/kv_exchange.h"
#include "txn/main_road.h"
#include "txn/passthru.h"
#include "txn/paths.h"
#include "txn/secure_paths.h"
#include "txn/signimage.h"
