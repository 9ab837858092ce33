// The translation unit that compiles the test programs' precompiled headers.
#include "precompiled_test_headers.h"
