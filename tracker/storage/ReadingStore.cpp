#include "tracker/storage/ReadingStore.h"

// Everything the class does is forwarding, in its header.
