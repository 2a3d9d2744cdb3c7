#include "tarvimedic/filesystem.hpp"
