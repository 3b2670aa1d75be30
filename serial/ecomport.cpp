#include "serial/ecomport.h"
