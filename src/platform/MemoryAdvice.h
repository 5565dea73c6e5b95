#pragma once

#include <cstddef>

namespace MemoryAdvice {

// Asks the system to back the whole huge pages inside [data, data + bytes) with huge pages,
// where it gives them on request; elsewhere nothing happens. Only pages wholly inside the range
// are named: the rest of a page may be another allocation's.
void HugePages(const void *data, std::size_t bytes);

}
