#pragma once
#include "support/FailingFileOps.h"  // moved; kept for the tests that still include it here
