#include "foundation/utils/SerializableDictionaryBase.h"

namespace KestrelUtils {

// Pure, to keep the base abstract, but defined, as every destructor must be.
SerializableDictionaryBase::~SerializableDictionaryBase() = default;

}  // namespace KestrelUtils
