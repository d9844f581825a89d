// Reading, choosing the form, and the XML form.
#include "plist/Plist.hpp"
