#include "upload/uploadframe.h"
