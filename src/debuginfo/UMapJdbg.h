// The MAP file scanner, the JDBG generator and the JDBG scanner.
#pragma once

#include "debuginfo/JdbgGenerator.h"
#include "debuginfo/JdbgScanner.h"
#include "debuginfo/MapScanner.h"
