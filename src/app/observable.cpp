#include "observable.h"
