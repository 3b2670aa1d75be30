#include "util/wutil.h"
