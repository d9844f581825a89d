#include "plist/PlistDate.hpp"
