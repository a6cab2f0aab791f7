#include "shell/observable.h"
