#include "tarvimedic/paths.hpp"
