#include "routines/Calvaro.h"
