#pragma once
// Every part of the host telegram formats at once, for the tests and fuzz targets that drive
// several of them. The library's own files include the narrow header of what they use.

#include "telegram/answer.h"
#include "telegram/bc_qr.h"
#include "telegram/column_road.h"
#include "telegram/fields.h"
#include "telegram/messages.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"
